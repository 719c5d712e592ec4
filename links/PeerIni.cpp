/*
 * Reads and writes the Client section of the INI files through which programs find and recognise
 * each other. Each call builds its own IniFile from folder and file name, so nothing is kept here
 * between calls.
 */
#include "links/PeerIni.h"

#include "links/IniFile.h"

#include <QDir>

namespace kelvor {

namespace {

// Shared by the readers and writers below, which must agree on both names.
const QString kSection = QStringLiteral("Client");
const QString kKey = QStringLiteral("ServerAddress");

}  // namespace

QString readPeerAddress(const QString& folder, const QString& fileName) {
    return IniFile(QDir(folder).filePath(fileName)).value(kSection, kKey).trimmed();
}

bool writePeerAddress(const QString& folder, const QString& fileName, const QString& addresses) {
    return IniFile(QDir(folder).filePath(fileName)).setValue(kSection, kKey, addresses);
}

QString readPairingKey(const QString& folder) {
    return IniFile(QDir(folder).filePath(kInputIni)).value(kSection, QStringLiteral("PairingKey")).trimmed();
}

// Address and key go out in a single setValues() call, as a client needs the pair from the same
// Kelvor.
bool writeEntryServerIni(const QString& folder, const QString& addresses, const QString& pairingKey) {
    return IniFile(QDir(folder).filePath(kInputIni))
        .setValues(kSection, {{kKey, addresses}, {QStringLiteral("PairingKey"), pairingKey}}, false);
}

}  // namespace kelvor
