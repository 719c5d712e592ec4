#pragma once

#include "store/Clock.h"
#include "store/Database.h"
#include "scoring/ScoreFile.h"
#include "support/TestServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace kelvor::test {

inline const QString kTestKey = QStringLiteral("qzrt-#314!BoxWL^2Hy");

// A fresh score database: a SQLCipher Data.mdb in its own temporary folder,
// or, in a run against a server, a database of its own on the test cluster
// (the folder is still there for the files beside it).
struct TempDatabase {
    QTemporaryDir dir;
    FixedClock clock{QDateTime(QDate(2026, 12, 12), QTime(9, 30, 0))};
    std::unique_ptr<ScratchServerDatabase> server;
    std::unique_ptr<Database> db;

    explicit TempDatabase(const QString& loginPassword = QStringLiteral("secret"),
                          const std::optional<ServerLocation>& cluster = testServer()) {
        if (cluster) {
            server = std::make_unique<ScratchServerDatabase>(*cluster);
            createScoreDatabase(server->location, QStringLiteral("测试单位"), loginPassword);
            // The program folder's Kelvor.ini points at it, as a room's would.
            QFile ini(QDir(dir.path()).filePath(QStringLiteral("Kelvor.ini")));
            if (!ini.open(QIODevice::WriteOnly)) qFatal("Kelvor.ini cannot be written");
            const ServerLocation& at = server->location;
            ini.write(QStringLiteral("[Database]\nServer=%1\nPort=%2\nName=%3\nUser=%4\nSslMode=%5\n"
                                     "[Security]\nServerPassword=%6\n")
                          .arg(at.host)
                          .arg(at.port)
                          .arg(at.name, at.user, at.sslMode, at.password)
                          .toLatin1());
        } else {
            createScoreDatabase(path(), kTestKey, QStringLiteral("测试单位"), loginPassword);
        }
        db = reopen();
    }
    ~TempDatabase() { db.reset(); }
    bool onServer() const { return server != nullptr; }
    // A second connection to the same database.
    std::unique_ptr<Database> reopen() const {
        return server ? openScoreDatabase(server->location) : openScoreDatabase(path(), kTestKey);
    }
    QString folder() const { return dir.path(); }
    QString path() const { return QDir(dir.path()).filePath(kDatabaseFileName); }
};

// Skips a test of what only a database file has (its bytes, its key, its pages).
#define KELVOR_FILE_ONLY(t)                                                        \
    do {                                                                           \
        if ((t).onServer()) QSKIP("a database file's own behaviour");             \
    } while (false)

}  // namespace kelvor::test
