#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace kelvor {

// Where a program looks for its helper programs and modules (the bounded
// readers, the sound module): beside itself (a portable folder), in
// ../lib/kelvor (as the packages install them: /usr/bin and /usr/lib/kelvor),
// and in the build tree's `buildFolder` (tests and benches run from elsewhere).
inline QStringList helperFolders(const QString& buildFolder) {
    const QString own = QCoreApplication::applicationDirPath();
    return {own, QDir::cleanPath(own + QStringLiteral("/../lib/kelvor")), buildFolder};
}

}  // namespace kelvor
