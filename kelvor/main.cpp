/*
 * Starts the application: prepares the interface, finds the site folder, opens the session and
 * runs the event loop.
 */
#include "store/Clock.h"
#include "kelvor/KelvorApp.h"
#include "kelvor/MainWindow.h"
#include "ui/ExitWhenShown.h"
#include "ui/Prompt.h"
#include "ui/SiteFolder.h"
#include "ui/UiSetup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kelvor::setUpChineseUi(app);
    kelvor::exitWhenFirstWindowShown(app);
    const kelvor::SiteFolder site = kelvor::siteFolderOfThisProgram();
    if (!site.error.isEmpty()) {
        kelvor::Prompt::error(nullptr, site.error);
        return 1;
    }
    kelvor::offerToMoveSiteFiles(nullptr, site, QStringLiteral("Kelvor"));
    int exitCode = 0;
    // The session is declared after app and is therefore destroyed before it. A null session ends
    // the program with the exit code set here.
    auto session = kelvor::startKelvor(site.folder, kelvor::temporaryFolder(), kelvor::systemClock(), &exitCode);
    if (!session) return exitCode;
    session->window->show();
    return app.exec();
}
