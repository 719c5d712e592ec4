#include "ui/TwoPersonForm.h"

#include <QRegularExpressionValidator>

#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace kelvor {

std::optional<TwoPersonAnswer> askBothPins(QWidget* parent, const QString& title, const QString& chiefName,
                                           const QString& supervisorName, const QString& reasonCaption) {
    QDialog form(parent);
    form.setObjectName(QStringLiteral("TFormTwoPins"));
    form.setWindowTitle(title);
    FormLayout layout(&form);
    QLineEdit* chief = layout.addLineEdit(QStringLiteral("EditChiefPin"),
                                          QStringLiteral("主考官（%1）的PIN：").arg(chiefName));
    QLineEdit* supervisor = layout.addLineEdit(QStringLiteral("EditSupervisorPin"),
                                               QStringLiteral("监督员（%1）的PIN：").arg(supervisorName));
    for (QLineEdit* edit : {chief, supervisor}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(8);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), edit));
    }
    QLineEdit* reason = reasonCaption.isEmpty() ? nullptr : layout.addLineEdit(QStringLiteral("EditReason"), reasonCaption);
    layout.addOkCancel();
    if (Prompt::exec(&form) != QDialog::Accepted) return std::nullopt;
    return TwoPersonAnswer{chief->text(), supervisor->text(), reason ? reason->text() : QString()};
}

}  // namespace kelvor
