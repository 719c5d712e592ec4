#pragma once

#include "store/Clock.h"
#include "kelvor/KelvorLogin.h"

#include <QString>
#include <memory>

namespace kelvor {

class Database;
class MainWindow;
struct WorkbenchContext;

// One run of Kelvor: the database opened at start-up, the values the main
// window keeps, and the window itself.
class ServerChanges;

struct KelvorSession {
    std::unique_ptr<Database> db;
    std::unique_ptr<ServerChanges> changes;  // on a database server
    std::unique_ptr<WorkbenchContext> context;
    std::unique_ptr<MainWindow> window;
    ~KelvorSession();
};

// The second part of Kelvor's start, after the login: the main window with
// the interviews loaded, on the database the first part opened.
std::unique_ptr<KelvorSession> openWorkbench(LoggedIn loggedIn, const QString& programFolder,
                                             const QString& temporaryFolder, const Clock& clock);

// Kelvor's start-up, both parts: open (or, after asking, create) Data.mdb in the program
// folder, log in, build the main window and load the interviews. Empty when
// the program should end; `exitCode` then says how (0: the user chose to
// quit, 1: the database could not be opened).
std::unique_ptr<KelvorSession> startKelvor(const QString& programFolder, const QString& temporaryFolder,
                                           const Clock& clock, int* exitCode);

}  // namespace kelvor
