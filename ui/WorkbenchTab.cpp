#include "ui/WorkbenchTab.h"

#include "store/DbError.h"
#include "ui/WorkbenchContext.h"
#include "ui/Prompt.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace kelvor {

ChangeSource changeMadeHere(const WorkbenchContext& context, const QString& operation) {
    return {context.clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), context.roomName, operation};
}

ChangeSource WorkbenchTab::changeHere(const QString& operation) const { return changeMadeHere(context_, operation); }

void installMarkKeyFilter(QLineEdit* edit) {
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), edit));
}

void showDbError(QWidget* parent, const QString& label, const DbError& error) {
    if (error.kind() == DbError::Kind::Refused)
        Prompt::warning(parent, error.message());
    else
        Prompt::error(parent, label + error.message());
}

}  // namespace kelvor
