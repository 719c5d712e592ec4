#include "kelvor/workbench/WorkbenchTab.h"

#include "store/DbError.h"
#include "store/WorkProgress.h"
#include "exchange/InterviewExchange.h"
#include "kelvor/workbench/WorkbenchContext.h"
#include "ui/ProgressWindow.h"
#include "ui/Prompt.h"

#include <QDir>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace kelvor {

ChangeSource WorkbenchTab::changeHere(const QString& operation) const {
    return {context_.clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QStringLiteral("本机"), operation};
}

void installMarkKeyFilter(QLineEdit* edit) {
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), edit));
}

bool WorkbenchTab::backUpBeforeImport() {
    try {
        ProgressWindow progress(this, QStringLiteral("正在备份数据……"), true);
        const QString backup =
            BackupBeforeImport(context_.db, context_.programFolder, context_.clock, context_.archivePassword);
        progress.finish();
        Prompt::information(this, QStringLiteral("成功备份数据到") + QDir::toNativeSeparators(backup));
        return true;
    } catch (const DbError& e) {
        Prompt::warning(this, dynamic_cast<const WorkCancelled*>(&e) ? e.message() : QStringLiteral("备份数据失败，请重试！"));
        return false;
    }
}

void showDbError(QWidget* parent, const QString& label, const DbError& error) {
    if (error.kind() == DbError::Kind::Refused)
        Prompt::warning(parent, error.message());
    else
        Prompt::error(parent, label + error.message());
}

}  // namespace kelvor
