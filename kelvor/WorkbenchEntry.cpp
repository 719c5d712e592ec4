// The workbench module's one entry: the main window on the database the
// login opened, until it closes.
#include "kelvor/KelvorApp.h"
#include "kelvor/MainWindow.h"
#include "kelvor/WorkbenchModule.h"
#include "store/Clock.h"
#include "store/Database.h"

#include <QApplication>

extern "C" Q_DECL_EXPORT int kelvorRunWorkbench(kelvor::WorkbenchStart* start) {
    using namespace kelvor;
    LoggedIn in{std::unique_ptr<Database>(start->db), start->databaseKey};
    start->db = nullptr;
    std::unique_ptr<KelvorSession> session =
        openWorkbench(std::move(in), start->programFolder, start->temporaryFolder, systemClock());
    session->window->show();
    const int exitCode = QApplication::exec();
    session.reset();
    return exitCode;
}
