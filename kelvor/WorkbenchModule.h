#pragma once

#include <QString>
#include <QStringList>

namespace kelvor {

class Database;

// Kelvor's workbench (the main window, its tabs and everything they link:
// charts, the network links, QR codes, workbooks and archives) is a module of
// its own, loaded after the login, so the login window comes up with only
// the libraries it needs.
inline constexpr char kWorkbenchModuleName[] = "kelvor_workbench.so";
inline constexpr char kRunWorkbenchSymbol[] = "kelvorRunWorkbench";

// What the login hands the workbench: the database opened at start-up (the
// workbench takes it over) and where the program keeps its files.
struct WorkbenchStart {
    Database* db = nullptr;
    QString databaseKey;
    QString programFolder;
    QString temporaryFolder;
};

// Builds the main window, shows it and runs until it closes; the exit code.
using RunWorkbench = int (*)(WorkbenchStart* start);

// The module's entry from the first of `folders` that holds it; null with
// `error` in Chinese when none does or it does not load.
RunWorkbench findWorkbench(const QStringList& folders, QString* error);
// The folders a program looks in (store/HelperFolders.h), with the build tree's modules.
QStringList workbenchFolders();

}  // namespace kelvor
