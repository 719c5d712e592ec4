/*
 * Looks for the workbench module folder by folder and returns its entry function, or null with a
 * message for the user.
 */
#include "kelvor/WorkbenchModule.h"

#include "store/HelperFolders.h"

#include <QDir>
#include <QLibrary>

namespace kelvor {

RunWorkbench findWorkbench(const QStringList& folders, QString* error) {
    QString reason;
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(kWorkbenchModuleName));
        if (!QFileInfo::exists(path)) continue;
        QLibrary module(path);  // stays loaded for the rest of the run
        // resolve() loads the library first, so a failed load and a missing symbol both end up
        // below, and the next folder is tried.
        if (auto run = reinterpret_cast<RunWorkbench>(module.resolve(kRunWorkbenchSymbol))) return run;
        reason = module.errorString();
    }
    *error = QStringLiteral("无法载入Kelvor的主窗口模块“%1”，请重新安装Kelvor。").arg(QString::fromLatin1(kWorkbenchModuleName));
    // With a broken module in the first folder and none in the second, the first one's reason is
    // still shown.
    if (!reason.isEmpty()) *error += QStringLiteral("\n（") + reason + QStringLiteral("）");
    return nullptr;
}

QStringList workbenchFolders() { return helperFolders(QStringLiteral(KELVOR_MODULE_DIR)); }

}  // namespace kelvor
