#pragma once

#include "store/ServerLocation.h"

#include <QString>

namespace kelvor {

// Kelvor.ini in a program folder, section Security: the database and the
// archive passwords. Absent keys give the documented values. The values are
// never logged or shown.
struct SecuritySettings {
    QString databasePassword;
    QString archivePassword;
    // The key that pairs entry clients with this Kelvor (empty until the
    // entry server first runs), and whether old entry clients that do not
    // sign their messages may still write marks (AllowUnsignedEntryClients=1).
    QString pairingKey;
    bool allowUnsignedEntryClients = false;
};

inline const QString kSettingsFileName = QStringLiteral("Kelvor.ini");

// Kelvor.ini [Database]: Server, Port, Name, User, SslMode say where a score
// database on a PostgreSQL server is; its password is a secret like the
// others ([Security] ServerPassword). Without Server, the program folder's
// Data.mdb is the database.
ServerLocation readServerLocation(const QString& programFolder);
// How this room signs its changes in a server database's journal:
// "考场 " and [Database] Room (by default the computer's name).
QString readRoomName(const QString& programFolder);
// The room itself: [Database] Room, by default the computer's name. A
// candidate saved here on a server, or exported from here, whose roster
// names no room takes this one.
QString readRoom(const QString& programFolder);

SecuritySettings readSecuritySettings(const QString& programFolder);

// A database key change writes the new key as pending
// ([Security] PendingDatabasePassword) before the file is re-encrypted, then
// makes it the key and drops the pending one: whenever the change is cut
// off, one of the two keys opens the file.
QString readPendingDatabaseKey(const QString& programFolder);
bool writePendingDatabaseKey(const QString& programFolder, const QString& key);
// `key` becomes DatabasePassword and the pending key goes.
bool settleDatabaseKey(const QString& programFolder, const QString& key);
bool dropPendingDatabaseKey(const QString& programFolder);

// Kelvor.ini [ScoreEntry] OutlierThreshold: how far (on the hundred-point
// scale) a judge's mark may lie from the other judges' mean before it is
// marked and asked about; 10 when absent, 0 switches the check off.
double readOutlierThreshold(const QString& programFolder);

// The pairing key of Kelvor.ini, created once (32 random bytes as hex) when
// there is none yet. Empty when Kelvor.ini cannot be written.
QString ensurePairingKey(const QString& programFolder);

// The site's journal key ([Security] JournalKey) and the seed of the key
// that signs score sheets ([Security] SheetSigningKey): 32 random bytes each,
// kept as hex, created once on first start. Every room of a site holds the
// same two (a copied Kelvor.ini). Empty when there is none and Kelvor.ini
// cannot be written; the read-only forms never create one.
QByteArray ensureJournalKey(const QString& programFolder);
// The newest journal head this program has seen ([Security] LastJournalHead),
// kept outside the database: a journal cut short or rewritten afterwards no
// longer reaches it, whoever holds the database. Empty when none is kept.
QString readLastSeenJournalHead(const QString& programFolder);
bool keepLastSeenJournalHead(const QString& programFolder, const QString& head);
QByteArray readJournalKey(const QString& programFolder);
QByteArray ensureSheetSigningSeed(const QString& programFolder);
QByteArray readSheetSigningSeed(const QString& programFolder);

}  // namespace kelvor
