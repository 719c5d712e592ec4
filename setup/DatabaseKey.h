#pragma once

#include <QString>
#include <memory>

namespace kelvor {

class Clock;
class Database;

// "修改数据库密码": after the login password is given, Data.mdb is backed up
// (packed like the backups before an import), the new key is written into
// Kelvor.ini as pending, the file is re-encrypted in place under it, and it
// becomes the key ([Security] DatabasePassword). When Kelvor.ini cannot be
// written the file is re-encrypted under the old key again. Killed at any
// point, Kelvor.ini holds a key that opens the file (see openKelvorDatabase).
// Returns
// the backup's file name; throws DbError (Refused) for a wrong login
// password, an empty new key, or a failed step.
QString changeDatabaseKey(Database& db, const QString& programFolder, const Clock& clock,
                          const QString& archivePassword, const QString& loginPassword, const QString& oldKey,
                          const QString& newKey);

// Opens Kelvor's Data.mdb with the key of Kelvor.ini; when that key does not
// open it and a pending key does (a key change cut off after the file was
// re-encrypted), the change is finished: the pending key becomes the key.
// `usedKey` receives the key that opened the file.
std::unique_ptr<Database> openKelvorDatabase(const QString& path, const QString& programFolder, QString* usedKey);

}  // namespace kelvor
