// One table file of an exchange archive.
#include "store/DbError.h"
#include "fuzz/FuzzInput.h"
#include "exchange/TableFile.h"

#include <cstdlib>

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QTemporaryDir dir;
    const QString path = fuzz::writeInput(dir, QStringLiteral("pwks.dat"), fuzz::bytesOf(data, size));
    try {
        const TableFile file = loadTableFile(path);
        file.column(QStringLiteral("面试代号"));
        // Rows are decoded as they are visited: every row of an accepted file decodes.
        for (const QVector<QVariant>& row : file.rows)
            if (row.size() != file.columns.size()) std::abort();
        tableFileBytes(file);
    } catch (const DbError&) {
    }
    return 0;
}
