/*
 * Changes the database password in a fixed order: checks, backup, re-encryption, settings file.
 */
#include "kelvor/workbench/DatabaseKey.h"

#include "core/Database.h"
#include "core/LoginPassword.h"
#include "kelvor/exchange/InterviewExchange.h"
#include "links/IniFile.h"
#include "links/Settings.h"

#include <QDir>

namespace kelvor {

QString changeDatabaseKey(Database& db, const QString& programFolder, const Clock& clock,
                          const QString& archivePassword, const QString& loginPassword, const QString& oldKey,
                          const QString& newKey) {
    // Both checks come before the backup, so a refused password or key leaves the database and
    // Kelvor.ini untouched.
    if (!checkLoginPassword(db, loginPassword))
        throw DbError(QStringLiteral("登录密码不正确。"), DbError::Kind::Refused);
    if (newKey.isEmpty()) throw DbError(QStringLiteral("新的数据库密码不能为空。"), DbError::Kind::Refused);
    const QString backup = BackupBeforeImport(db, programFolder, clock, archivePassword);
    db.rekey(newKey);
    IniFile settings(QDir(programFolder).filePath(kSettingsFileName));
    if (!settings.setValue(QStringLiteral("Security"), QStringLiteral("DatabasePassword"), newKey)) {
        // The file is already under the new key here, so oldKey must be the key it had when the
        // call began.
        db.rekey(oldKey);
        throw DbError(QStringLiteral("无法写入Kelvor.ini，数据库密码没有修改。"), DbError::Kind::Refused);
    }
    return backup;
}

}  // namespace kelvor
