/*
 * Runs the backup under a progress window and turns its outcome into a yes or no for the import; a
 * DbError becomes a message and false.
 */
#include "exchange/BackupStep.h"

#include "exchange/InterviewExchange.h"
#include "store/WorkProgress.h"
#include "ui/ProgressWindow.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"

#include <QDir>

namespace kelvor {

bool backUpBeforeImport(QWidget* parent, WorkbenchContext& context) {
    try {
        ProgressWindow progress(parent, QStringLiteral("正在备份数据……"), true);
        const QString backup =
            BackupBeforeImport(context.db, context.programFolder, context.clock, context.archivePassword,
                               context.databaseKey);
        progress.finish();
        Prompt::information(parent, QStringLiteral("成功备份数据到") + QDir::toNativeSeparators(backup));
        return true;
    } catch (const DbError& e) {
        // WorkCancelled is a DbError too; the cast picks it out so a stop shows its own text.
        Prompt::warning(parent, dynamic_cast<const WorkCancelled*>(&e) ? e.message() : QStringLiteral("备份数据失败，请重试！"));
        return false;
    }
}

}  // namespace kelvor
