// Opening Data.mdb at start-up, apart from the key change itself: the
// login needs only this, not the backup the change makes.
#include "setup/DatabaseKey.h"

#include "store/Database.h"
#include "scoring/ScoreFile.h"
#include "links/Settings.h"

namespace kelvor {

std::unique_ptr<Database> openKelvorDatabase(const QString& path, const QString& programFolder, QString* usedKey) {
    const QString key = readSecuritySettings(programFolder).databasePassword;
    const QString pending = readPendingDatabaseKey(programFolder);
    try {
        auto db = openScoreDatabase(path, key);
        // A change cut off before the file was re-encrypted: it did not happen.
        if (!pending.isEmpty()) dropPendingDatabaseKey(programFolder);
        *usedKey = key;
        return db;
    } catch (const DbError&) {
        if (pending.isEmpty() || pending == key) throw;
        auto db = openScoreDatabase(path, pending);
        settleDatabaseKey(programFolder, pending);  // if this fails, the next start tries the pending key again
        *usedKey = pending;
        return db;
    }
}

}  // namespace kelvor
