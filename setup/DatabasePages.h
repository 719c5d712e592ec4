#pragma once

#include <QString>

namespace kelvor {

class Clock;
class Database;

// "转换数据库格式": a file of 1 KB pages (written by earlier versions) is
// packed into the backup folder like the backups before an import, then
// rewritten with 4 KB pages under the same key and put in its place.
// Returns the backup's file name; throws DbError on a failed step (the file
// then stands as it was).
QString convertDatabasePages(Database& db, const QString& programFolder, const Clock& clock,
                             const QString& archivePassword, const QString& key);

}  // namespace kelvor
