#pragma once

#include <QString>

namespace kelvor {

class Clock;
class Database;

// "修改数据库密码": after the login password is given, Data.mdb is backed up
// (packed like the backups before an import), re-encrypted in place under
// the new key, and the key is written into Kelvor.ini ([Security]
// DatabasePassword). When Kelvor.ini cannot be written the file is
// re-encrypted under the old key again, so the two never disagree. Returns
// the backup's file name; throws DbError (Refused) for a wrong login
// password, an empty new key, or a failed step.
QString changeDatabaseKey(Database& db, const QString& programFolder, const Clock& clock,
                          const QString& archivePassword, const QString& loginPassword, const QString& oldKey,
                          const QString& newKey);

}  // namespace kelvor
