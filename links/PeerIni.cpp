#include "links/PeerIni.h"

#include "links/IniFile.h"

#include <QDir>

namespace kelvor {

namespace {

const QString kSection = QStringLiteral("Client");
const QString kKey = QStringLiteral("ServerAddress");

}  // namespace

QString readPeerAddress(const QString& folder, const QString& fileName) {
    return IniFile(QDir(folder).filePath(fileName)).value(kSection, kKey).trimmed();
}

bool writePeerAddress(const QString& folder, const QString& fileName, const QString& addresses) {
    return IniFile(QDir(folder).filePath(fileName)).setValue(kSection, kKey, addresses);
}

}  // namespace kelvor
