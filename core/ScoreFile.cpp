/*
 * Opens existing score databases, upgrading their schema before the caller gets them, and creates
 * new ones. A new file is built under a temporary name and renamed last, so a half-built database
 * does not appear at the final path.
 */
#include "core/ScoreFile.h"

#include "core/LoginPassword.h"
#include "core/Schema.h"

#include <QFile>
#include <QFileInfo>

namespace kelvor {

std::unique_ptr<Database> openScoreDatabase(const QString& path, const QString& key) {
    auto db = std::make_unique<Database>(path, key, Database::OpenMode::ExistingOnly);
    upgradeSchema(*db);
    return db;
}

void createScoreDatabase(const QString& path, const QString& key, const QString& organisation,
                         const QString& loginPassword) {
    if (QFileInfo::exists(path))
        throw DbError(QStringLiteral("数据库文件已存在：%1").arg(path), DbError::Kind::Refused);
    const QString partial = path + QStringLiteral(".new");
    // Clears what an interrupted earlier attempt may have left under this name.
    QFile::remove(partial);
    try {
        {
            // The transaction and the database leave scope before the rename below.
            Database db(partial, key, Database::OpenMode::CreateNew);
            Transaction tx(db);
            createSchema(db);
            db.exec(QStringLiteral("insert into 使用单位 (使用单位) values (?)"), {organisation});
            storeLoginPassword(db, loginPassword);
            tx.commit();
        }
        // QFile::rename does not overwrite, so a file that has appeared at path since the first
        // test makes this fail.
        if (!QFile::rename(partial, path))
            throw DbError(QStringLiteral("无法写入数据库文件：%1").arg(path));
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

QString organisationName(Database& db) {
    return db.scalar(QStringLiteral("select 使用单位 from 使用单位 limit 1")).toString();
}

}  // namespace kelvor
