#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace kelvor {

class Database;

// Opens the score database of a program folder with the password from its
// Kelvor.ini. A missing file is created only after the user agreed and gave
// the organisation and the login password. Every failure is told in Chinese
// through the prompt door; the result is empty when the program should end.
std::unique_ptr<Database> openWorkbenchDatabase(const QString& programFolder, QWidget* parent = nullptr);

// A database without a stored login password gets one first (asked for);
// false when the user would not give one or it could not be stored.
bool ensureLoginPassword(Database& db, QWidget* parent = nullptr);

// Shows the login dialog; true when the user logged in.
bool logIn(Database& db, QWidget* parent = nullptr);

}  // namespace kelvor
