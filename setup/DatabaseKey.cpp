#include "setup/DatabaseKey.h"

#include "store/Database.h"
#include "store/LoginPassword.h"
#include "scoring/ScoreFile.h"
#include "exchange/InterviewExchange.h"
#include "links/IniFile.h"
#include "links/Settings.h"

#include <QDir>

namespace kelvor {

QString changeDatabaseKey(Database& db, const QString& programFolder, const Clock& clock,
                          const QString& archivePassword, const QString& loginPassword, const QString& oldKey,
                          const QString& newKey) {
    if (!checkLoginPassword(db, loginPassword))
        throw DbError(QStringLiteral("登录密码不正确。"), DbError::Kind::Refused);
    if (newKey.isEmpty()) throw DbError(QStringLiteral("新的数据库密码不能为空。"), DbError::Kind::Refused);
    const QString backup = BackupBeforeImport(db, programFolder, clock, archivePassword, oldKey);
    const DbError unwritable(QStringLiteral("无法写入Kelvor.ini，数据库密码没有修改。"), DbError::Kind::Refused);
    // The new key is on disk before the file needs it.
    if (!writePendingDatabaseKey(programFolder, newKey)) throw unwritable;
    try {
        db.rekey(newKey);
    } catch (const DbError&) {
        dropPendingDatabaseKey(programFolder);
        throw;
    }
    if (!settleDatabaseKey(programFolder, newKey)) {
        db.rekey(oldKey);
        dropPendingDatabaseKey(programFolder);
        throw unwritable;
    }
    return backup;
}

}  // namespace kelvor
