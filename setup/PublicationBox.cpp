#include "setup/PublicationBox.h"

#include "links/PinAttempts.h"
#include "store/Clock.h"

#include <QRegularExpressionValidator>

#include "scoring/Publication.h"
#include "store/Database.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kelvor {

PublicationBox::PublicationBox(Database& db, const Clock& clock, QString programFolder, QWidget* parent)
    : QGroupBox(QStringLiteral("成绩发布"), parent), db_(db), clock_(clock), programFolder_(std::move(programFolder)) {
    setObjectName(QStringLiteral("GroupBoxPublication"));
    // The words over the buttons: the tab stays narrow enough for a small screen.
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    signers_ = new QLabel(this);
    signers_->setObjectName(QStringLiteral("LabelSigners"));
    signers_->setToolTip(QStringLiteral("“发布成绩”要主考官和监督员各自输入自己的PIN；发布后的成绩再要修改，也要两人的PIN和理由。"));
    signers_->setWordWrap(true);
    column->addWidget(signers_);
    column->addLayout(row);
    row->addStretch(1);
    for (const QString& role : {kChiefExaminer, kSupervisor}) {
        auto* set = new QPushButton(QStringLiteral("设置%1PIN…").arg(role), this);
        set->setObjectName(role == kChiefExaminer ? QStringLiteral("BitBtnChiefPin") : QStringLiteral("BitBtnSupervisorPin"));
        connect(set, &QPushButton::clicked, this, [this, role] { SetPin(role); });
        row->addWidget(set);
    }
    showSigners();
}

void PublicationBox::showSigners() {
    QStringList parts;
    try {
        for (const QString& role : {kChiefExaminer, kSupervisor}) {
            const QString name = publicationSignerName(db_, role);
            parts << role + QStringLiteral("：") + (name.isEmpty() ? QStringLiteral("（未设置PIN）") : name);
        }
    } catch (const DbError& e) {
        parts = QStringList{e.message()};
    }
    signers_->setText(parts.join(QLatin1Char('\n')));
}

void PublicationBox::SetPin(const QString& role) {
    QString name;
    try {
        name = publicationSignerName(db_, role);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        return;
    }
    QDialog form(this);
    form.setObjectName(QStringLiteral("TFormPublicationPin"));
    form.setWindowTitle(QStringLiteral("设置%1PIN").arg(role));
    FormLayout layout(&form);
    QLineEdit* who = layout.addLineEdit(QStringLiteral("EditName"), QStringLiteral("%1姓名：").arg(role));
    who->setText(name);
    QLineEdit* current = name.isEmpty() ? nullptr
                                        : layout.addLineEdit(QStringLiteral("EditCurrentPin"), QStringLiteral("原来的PIN："));
    QLineEdit* pin = layout.addLineEdit(QStringLiteral("EditPin"), QStringLiteral("新的PIN（4到8位数字）："));
    QLineEdit* again = layout.addLineEdit(QStringLiteral("EditPinAgain"), QStringLiteral("确认PIN："));
    for (QLineEdit* edit : {current, pin, again})
        if (edit) {
            edit->setEchoMode(QLineEdit::Password);
            edit->setMaxLength(8);
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), edit));
        }
    layout.addOkCancel();
    if (Prompt::exec(&form) != QDialog::Accepted) return;
    if (pin->text() != again->text()) {
        Prompt::warning(this, QStringLiteral("两次输入的PIN不一致，请重新输入！"));
        return;
    }
    try {
        PinAttempts(programFolder_).run(clock_.now(), [&] {
            setPublicationPin(db_, role, who->text(), pin->text(), current ? current->text() : QString());
            return true;
        });
    } catch (const DbError& e) {
        Prompt::warning(this, e.message());
        return;
    }
    showSigners();
    Prompt::information(this, QStringLiteral("%1（%2）的PIN已设置。").arg(role, who->text().trimmed()));
}

}  // namespace kelvor
