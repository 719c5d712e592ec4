#include "kelvor/DatabaseOpening.h"
#include "kelvor/KelvorLogin.h"
#include "kelvor/WorkbenchModule.h"
#include "store/Database.h"
#include "ui/ExitWhenShown.h"
#include "ui/Prompt.h"
#include "ui/SiteFolder.h"
#include "ui/UiSetup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const kelvor::SiteFolder site = kelvor::siteFolderOfThisProgram();
    // The database key is derived while the fonts and translations load, unless
    // a new data folder may first take another folder's files in.
    std::unique_ptr<kelvor::DatabaseOpening> opening;
    if (site.error.isEmpty() && !site.fresh) opening = std::make_unique<kelvor::DatabaseOpening>(site.folder);
    kelvor::setUpChineseUi(app);
    kelvor::exitWhenFirstWindowShown(app);
    if (!site.error.isEmpty()) {
        kelvor::Prompt::error(nullptr, site.error);
        return 1;
    }
    kelvor::offerToMoveSiteFiles(nullptr, site, QStringLiteral("Kelvor"));
    if (!opening) opening = std::make_unique<kelvor::DatabaseOpening>(site.folder);
    int exitCode = 0;
    std::optional<kelvor::LoggedIn> in = kelvor::logInWhileOpening(*opening, &exitCode);
    opening.reset();
    if (!in) return exitCode;
    // The main window and what it links come in only now.
    QString error;
    const kelvor::RunWorkbench run = kelvor::findWorkbench(kelvor::workbenchFolders(), &error);
    if (!run) {
        kelvor::Prompt::error(nullptr, error);
        return 1;
    }
    kelvor::WorkbenchStart start{in->db.release(), in->databaseKey, site.folder, kelvor::temporaryFolder()};
    return run(&start);
}
