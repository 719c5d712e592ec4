/*
 * Opens, creates and tunes score databases, kept either in an encrypted local file or on a server.
 * Both ways of opening go through upgradeSchema before the connection is handed out, with
 * rerankEverySubject passed along for the upgrade to call. Both ways of creating commit the
 * tables, the organisation and the login password in a single transaction.
 */
#include "scoring/ScoreFile.h"

#include "store/LoginPassword.h"
#include "scoring/Ranking.h"
#include "store/Schema.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kelvor {

std::unique_ptr<Database> openScoreDatabase(const QString& path, const QString& key) {
    auto db = std::make_unique<Database>(path, key, Database::OpenMode::ExistingOnly);
    upgradeSchema(*db, rerankEverySubject);
    sizePageCache(*db);
    return db;
}

std::unique_ptr<Database> openScoreDatabase(const ServerLocation& server) {
    auto db = std::make_unique<Database>(server);
    // Must come before upgradeSchema, so that a database without tables is refused and not
    // upgraded.
    if (db->schemaVersion() == 0)
        throw DbError(QStringLiteral("数据库服务器上的数据库%1还没有Kelvor的数据表，请先运行服务器设置脚本。").arg(server.shown()),
                      DbError::Kind::Missing);
    upgradeSchema(*db, rerankEverySubject);
    return db;
}

void sizePageCache(Database& db, qint64 atLeastKb) {
    if (db.isServer()) return;  // the server keeps its own cache
    // The pages are encrypted: with SQLite's default cache of 2 MB, a save
    // (which writes every rank that moved) or a results load read and
    // decrypted pages again and again (a save at 100,000: 923 → 727 ms).
    const qint64 fileKb = db.scalar(QStringLiteral("pragma page_count")).toLongLong() *
                          db.scalar(QStringLiteral("pragma page_size")).toLongLong() / 1024;
    // A file of 40,000 KB gets 50,000 KB; one of 1,000 KB is raised to 2,048, one of 200,000 KB
    // cut to 131,072.
    const qint64 kb = std::clamp<qint64>(std::max(fileKb + fileKb / 4, atLeastKb), 2048, 128 * 1024);
    // The minus sign makes SQLite read the figure as KB; a positive one would count pages.
    db.exec(QStringLiteral("pragma cache_size=-%1").arg(kb));
}

void writeNewScoreFile(const QString& path, const QString& key, const std::function<void(Database&)>& fill) {
    if (QFileInfo::exists(path))
        throw DbError(QStringLiteral("数据库文件已存在：%1").arg(path), DbError::Kind::Refused);
    const QString partial = path + QStringLiteral(".new");
    // Clears what an interrupted run left under this name.
    QFile::remove(partial);
    try {
        {
            // The inner scope destroys the transaction and the connection before the file is
            // renamed.
            Database db(partial, key, Database::OpenMode::CreateNew);
            Transaction tx(db);
            createSchema(db);
            fill(db);
            tx.commit();
        }
        // QFile::rename does not overwrite, so a file that appeared at `path` meanwhile is kept
        // and the call fails.
        if (!QFile::rename(partial, path))
            throw DbError(QStringLiteral("无法写入数据库文件：%1").arg(path));
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

void createScoreDatabase(const QString& path, const QString& key, const QString& organisation,
                         const QString& loginPassword) {
    writeNewScoreFile(path, key, [&](Database& db) {
        db.exec(QStringLiteral("insert into 使用单位 (使用单位) values (?)"), {organisation});
        storeLoginPassword(db, loginPassword);
    });
}

void createScoreDatabase(const ServerLocation& server, const QString& organisation, const QString& loginPassword) {
    Database db(server);
    Transaction tx(db);
    if (db.schemaVersion() != 0)
        throw DbError(QStringLiteral("数据库服务器上的数据库%1已有Kelvor的数据表。").arg(server.shown()),
                      DbError::Kind::Refused);
    createSchema(db);
    db.exec(QStringLiteral("insert into 使用单位 (使用单位) values (?)"), {organisation});
    storeLoginPassword(db, loginPassword);
    tx.commit();
}

QString organisationName(Database& db) {
    return db.scalar(QStringLiteral("select 使用单位 from 使用单位 limit 1")).toString();
}

}  // namespace kelvor
