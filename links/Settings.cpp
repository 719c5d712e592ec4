/*
 * Reads and writes the Kelvor.ini of a program folder. Each function gets the folder and builds
 * its own IniFile, so no settings are kept in memory between calls. Server, room and threshold
 * readers put a default in place of what they cannot use, while the ensure functions make a secret
 * on the first call and hand back the stored one afterwards. A change of the database key runs in
 * a fixed order: writePendingDatabaseKey before the file is re-encrypted, then settleDatabaseKey.
 */
#include "links/Settings.h"

#include "links/IniFile.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSysInfo>

namespace kelvor {

namespace {

const QString kSection = QStringLiteral("Security");
const QString kPairingKey = QStringLiteral("PairingKey");
const QString kDatabaseKey = QStringLiteral("DatabasePassword");
const QString kPendingDatabaseKey = QStringLiteral("PendingDatabasePassword");
IniFile settingsFile(const QString& programFolder) { return IniFile(QDir(programFolder).filePath(kSettingsFileName)); }

}  // namespace

SecuritySettings readSecuritySettings(const QString& programFolder) {
    const IniFile ini(QDir(programFolder).filePath(kSettingsFileName));
    // Both passwords are taken as they stand, since trimming would change one that begins or ends
    // with a blank. The flag is on for the text 1 alone; words such as "true" or "yes" leave it
    // off.
    return {ini.value(kSection, kDatabaseKey, QStringLiteral("qzrt-#314!BoxWL^2Hy")),
            ini.value(kSection, QStringLiteral("ArchivePassword"), QStringLiteral("R2041kwp5173Mqd")),
            ini.value(kSection, kPairingKey).trimmed(),
            ini.value(kSection, QStringLiteral("AllowUnsignedEntryClients")).trimmed() == QStringLiteral("1")};
}

ServerLocation readServerLocation(const QString& programFolder) {
    const IniFile ini = settingsFile(programFolder);
    const QString section = QStringLiteral("Database");
    ServerLocation location;
    location.host = ini.value(section, QStringLiteral("Server")).trimmed();
    bool ok = false;
    const int port = ini.value(section, QStringLiteral("Port"), QStringLiteral("5432")).trimmed().toInt(&ok);
    // Text that is no number, 0, negative numbers and anything above 65535 all give 5432: "70000"
    // and "abc" end up the same.
    location.port = ok && port > 0 && port < 65536 ? port : 5432;
    location.name = ini.value(section, QStringLiteral("Name"), QStringLiteral("kelvor")).trimmed();
    location.user = ini.value(section, QStringLiteral("User"), QStringLiteral("kelvor")).trimmed();
    location.sslMode = ini.value(section, QStringLiteral("SslMode"), QStringLiteral("prefer")).trimmed();
    // Comes from the Security section, not from Database like the rest, and is not trimmed.
    location.password = ini.value(kSection, QStringLiteral("ServerPassword"));
    return location;
}

QString readRoom(const QString& programFolder) {
    const QString room = settingsFile(programFolder).value(QStringLiteral("Database"), QStringLiteral("Room")).trimmed();
    // The cut applies to either source, so a computer name of 25 characters keeps its first 20. An
    // entry of blanks counts as none, because it was trimmed before.
    return (room.isEmpty() ? QSysInfo::machineHostName() : room).left(20);
}

QString readRoomName(const QString& programFolder) { return QStringLiteral("考场 ") + readRoom(programFolder); }

QString readPendingDatabaseKey(const QString& programFolder) {
    return settingsFile(programFolder).value(kSection, kPendingDatabaseKey);
}

bool writePendingDatabaseKey(const QString& programFolder, const QString& key) {
    return settingsFile(programFolder).setValue(kSection, kPendingDatabaseKey, key);
}

bool settleDatabaseKey(const QString& programFolder, const QString& key) {
    // Cut off between the two writes, both keys are the new one: still whole.
    IniFile ini = settingsFile(programFolder);
    // The pending key is removed only after the new key has been stored. In the other order, a
    // stop in between would leave just the old key for a file already encrypted with the new one.
    return ini.setValue(kSection, kDatabaseKey, key) && ini.removeValue(kSection, kPendingDatabaseKey);
}

// DatabasePassword is not touched, so the key in use before the change stays in force.
bool dropPendingDatabaseKey(const QString& programFolder) {
    return settingsFile(programFolder).removeValue(kSection, kPendingDatabaseKey);
}

double readOutlierThreshold(const QString& programFolder) {
    const IniFile ini(QDir(programFolder).filePath(kSettingsFileName));
    bool ok = false;
    const double threshold =
        ini.value(QStringLiteral("ScoreEntry"), QStringLiteral("OutlierThreshold"), QStringLiteral("10")).trimmed().toDouble(&ok);
    // Only an absent entry gives 10. One that is not a number, or is negative, gives 0.0 and so
    // switches the check off.
    return ok && threshold > 0 ? threshold : 0.0;
}

namespace {

// A secret of 32 random bytes as hex, made and written once.
QString ensureSecret(const QString& programFolder, const QString& name) {
    IniFile ini(QDir(programFolder).filePath(kSettingsFileName));
    // A value already there is returned whatever its form, so it is never overwritten; secretBytes
    // judges the form for callers that need raw bytes.
    const QString existing = ini.value(kSection, name).trimmed();
    if (!existing.isEmpty()) return existing;
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QString key = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    // When the write fails the new key is withheld: anything made with it could not be checked
    // after the next start, which would create another.
    return ini.setValue(kSection, name, key) ? key : QString();
}

// A secret's raw bytes: empty unless it is 64 hex digits.
QByteArray secretBytes(const QString& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    // A missing or unwritten secret arrives as an empty text and leaves as an empty array, so
    // callers have one result to test.
    return bytes.size() == 32 && hex.size() == 64 ? bytes : QByteArray();
}

const QString kJournalKey = QStringLiteral("JournalKey");
const QString kSheetSigningKey = QStringLiteral("SheetSigningKey");

}  // namespace

// Unlike the journal key and the sheet seed, this one is handed out as its stored text and does
// not pass through secretBytes.
QString ensurePairingKey(const QString& programFolder) { return ensureSecret(programFolder, kPairingKey); }

QByteArray ensureJournalKey(const QString& programFolder) {
    return secretBytes(ensureSecret(programFolder, kJournalKey));
}

QString readLastSeenJournalHead(const QString& programFolder) {
    return settingsFile(programFolder).value(kSection, QStringLiteral("LastJournalHead")).trimmed();
}

bool keepLastSeenJournalHead(const QString& programFolder, const QString& head) {
    return settingsFile(programFolder).setValue(kSection, QStringLiteral("LastJournalHead"), head);
}

QByteArray readJournalKey(const QString& programFolder) {
    return secretBytes(settingsFile(programFolder).value(kSection, kJournalKey).trimmed());
}

QByteArray ensureSheetSigningSeed(const QString& programFolder) {
    return secretBytes(ensureSecret(programFolder, kSheetSigningKey));
}

QByteArray readSheetSigningSeed(const QString& programFolder) {
    return secretBytes(settingsFile(programFolder).value(kSection, kSheetSigningKey).trimmed());
}

}  // namespace kelvor
