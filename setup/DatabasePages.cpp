#include "setup/DatabasePages.h"

#include "store/Database.h"
#include "exchange/InterviewExchange.h"

namespace kelvor {

QString convertDatabasePages(Database& db, const QString& programFolder, const Clock& clock,
                             const QString& archivePassword, const QString& key) {
    const QString backup = BackupBeforeImport(db, programFolder, clock, archivePassword, key);
    db.convertToLargePages(key);
    return backup;
}

}  // namespace kelvor
