#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace kelvor {

class Database;

// What Kelvor's start holds once the user has logged in: the database opened
// at start-up and the key that opened it.
struct LoggedIn {
    std::unique_ptr<Database> db;
    QString databaseKey;
};

// The first part of Kelvor's start, all its first window needs: open (or,
// after asking, create) Data.mdb in the program folder, or the server's
// database, while the login window is shown, and log in. Empty when the
// program should end; `exitCode` then says how (0: the user chose to quit,
// 1: the database could not be opened).
std::optional<LoggedIn> openDatabaseAndLogIn(const QString& programFolder, int* exitCode);
// The same with the opening begun already (Kelvor begins it before its
// Chinese set-up, so the key derivation starts as early as it can).
class DatabaseOpening;
std::optional<LoggedIn> logInWhileOpening(DatabaseOpening& opening, int* exitCode);

}  // namespace kelvor
