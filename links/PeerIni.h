#pragma once

#include <QString>

namespace kelvor {

// The peer-address INI files: section Client, key ServerAddress, in a
// program folder. A listening program writes its own; the user copies it to
// the programs that connect.
inline const QString kTikoraIni = QStringLiteral("Tikora.ini");
inline const QString kShowIni = QStringLiteral("Show.ini");
inline const QString kInputIni = QStringLiteral("Input.ini");

// The address list in `fileName` of `folder`; empty when the file, the section or the key is missing.
QString readPeerAddress(const QString& folder, const QString& fileName);
// Replaces the address list and keeps the rest of the file.
bool writePeerAddress(const QString& folder, const QString& fileName, const QString& addresses);

// Input.ini also carries the pairing key of the Kelvor that wrote it (key
// PairingKey beside ServerAddress): entry clients sign with it.
QString readPairingKey(const QString& folder);
bool writeEntryServerIni(const QString& folder, const QString& addresses, const QString& pairingKey);

}  // namespace kelvor
