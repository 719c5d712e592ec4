// An exchange archive or backup being unpacked: whatever it holds, nothing
// may be written outside the target folder.
#include "store/DbError.h"
#include "fuzz/FuzzInput.h"
#include "exchange/Archive.h"

#include <QDirIterator>
#include <cstdlib>

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QTemporaryDir dir;
    const QString archive = fuzz::writeInput(dir, QStringLiteral("交换.zip"), fuzz::bytesOf(data, size));
    const QString target = QDir(dir.path()).filePath(QStringLiteral("in/target"));
    try {
        unpackArchive(archive, target, QStringLiteral("R2041kwp5173Mqd"));
    } catch (const DbError&) {
    }
    QDirIterator all(dir.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        if (path != archive && !path.startsWith(target + QLatin1Char('/'))) std::abort();  // escaped the folder
    }
    return 0;
}
