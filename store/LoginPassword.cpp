/*
 * Turns a password into a salted PBKDF2 hash and checks one by deriving it again with the salt and
 * iteration count kept beside the hash. The login password is a row of 登录密码: storing replaces what
 * is there, checking reads one row, and changing checks first, then stores in its own transaction.
 * Hashing and matching touch no database, so they serve other secrets too.
 */
#include "store/LoginPassword.h"

#include "store/Database.h"

#include <QRandomGenerator>

#include <openssl/evp.h>

namespace kelvor {

namespace {

// Used for new hashes only. A stored hash is checked with its own count, so changing this leaves
// existing passwords valid.
constexpr int kIterations = 60000;
constexpr int kSaltBytes = 16;
// Not stored with the hash: with another length, the size test in sameBytes would refuse the
// hashes already kept.
constexpr int kHashBytes = 32;

// PBKDF2-HMAC-SHA256 (OpenSSL's, as the database key's derivation: Qt's own
// lives in Qt Network, which the login window need not load).
QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    const QByteArray secret = password.toUtf8();
    QByteArray key(kHashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        return {};
    return key;
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Runs over the whole length without an early exit, so the time taken does not tell how many
    // leading bytes agree.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

PasswordHash hashPassword(const QString& password) {
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return {salt, derive(password, salt, kIterations), kIterations};
}

bool passwordMatches(const QString& password, const PasswordHash& stored) {
    if (stored.iterations <= 0) return false;
    const QByteArray derived = derive(password, stored.salt, stored.iterations);
    // An empty result means the derivation failed, which counts as no match.
    return !derived.isEmpty() && sameBytes(derived, stored.hash);
}

void storeLoginPassword(Database& db, const QString& password) {
    const PasswordHash h = hashPassword(password);
    // Needs the caller's transaction: if the insert failed after a committed delete, no password
    // would be accepted.
    db.exec(QStringLiteral("delete from 登录密码"));
    db.exec(QStringLiteral("insert into 登录密码 (盐, 散列, 迭代次数) values (?, ?, ?)"), {h.salt, h.hash, h.iterations});
}

bool hasLoginPassword(Database& db) {
    return db.scalar(QStringLiteral("select count(*) from 登录密码")).toInt() > 0;
}

bool checkLoginPassword(Database& db, const QString& password) {
    Statement st = db.prepare(QStringLiteral("select 盐, 散列, 迭代次数 from 登录密码 limit 1"));
    if (!st.next()) return false;
    return passwordMatches(password, {st.value(0).toByteArray(), st.value(1).toByteArray(), int(st.integer(2))});
}

void changeLoginPassword(Database& db, const QString& oldPassword, const QString& newPassword) {
    if (!checkLoginPassword(db, oldPassword))
        throw DbError(QStringLiteral("原登录密码不正确。"), DbError::Kind::Refused);
    Transaction tx(db);
    storeLoginPassword(db, newPassword);
    tx.commit();
}

}  // namespace kelvor
