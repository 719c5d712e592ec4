// One table file of an exchange archive.
#include "core/DbError.h"
#include "fuzz/FuzzInput.h"
#include "kelvor/exchange/TableFile.h"

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QTemporaryDir dir;
    const QString path = fuzz::writeInput(dir, QStringLiteral("pwks.dat"), fuzz::bytesOf(data, size));
    try {
        const TableFile file = loadTableFile(path);
        file.column(QStringLiteral("面试代号"));
    } catch (const DbError&) {
    }
    return 0;
}
