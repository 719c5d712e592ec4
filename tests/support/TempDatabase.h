#pragma once

#include "store/Clock.h"
#include "store/Database.h"
#include "scoring/ScoreFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace kelvor::test {

inline const QString kTestKey = QStringLiteral("qzrt-#314!BoxWL^2Hy");

// A fresh SQLCipher Data.mdb in its own temporary folder.
struct TempDatabase {
    QTemporaryDir dir;
    FixedClock clock{QDateTime(QDate(2026, 12, 12), QTime(9, 30, 0))};
    std::unique_ptr<Database> db;

    explicit TempDatabase(const QString& loginPassword = QStringLiteral("secret")) {
        createScoreDatabase(path(), kTestKey, QStringLiteral("测试单位"), loginPassword);
        db = openScoreDatabase(path(), kTestKey);
    }
    QString folder() const { return dir.path(); }
    QString path() const { return QDir(dir.path()).filePath(kDatabaseFileName); }
};

}  // namespace kelvor::test
