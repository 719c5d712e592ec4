#pragma once

#include <QByteArray>
#include <QString>

namespace kelvor {

class Database;

// The login password is kept only as a salted PBKDF2-SHA256 hash inside the
// database (table 登录密码). A database without a stored hash (the row was
// deleted) accepts no password at all: a new one must be set first.

// A secret kept as a salted PBKDF2-SHA256 hash (the login password, the
// publication PINs).
struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;
};
PasswordHash hashPassword(const QString& password);
bool passwordMatches(const QString& password, const PasswordHash& stored);

// Replaces the stored hash, inside the caller's transaction.
void storeLoginPassword(Database& db, const QString& password);
bool hasLoginPassword(Database& db);
// True when `password` matches the stored hash.
bool checkLoginPassword(Database& db, const QString& password);
// Checks `oldPassword`, then stores `newPassword` in one transaction.
// Throws DbError (Refused) when the old password is wrong.
void changeLoginPassword(Database& db, const QString& oldPassword, const QString& newPassword);

}  // namespace kelvor
