// A candidate workbook (.xlsx: a ZIP of XML parts) and the checks before import.
#include "store/DbError.h"
#include "fuzz/FuzzInput.h"
#include "exchange/CandidateWorkbook.h"
#include "files/Workbook.h"

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // .xls files go to FreeXL, a library of its own; the .xlsx reader is ours.
    if (size < 2 || data[0] != 'P' || data[1] != 'K') return 0;
    QTemporaryDir dir;
    const QString path = fuzz::writeInput(dir, QStringLiteral("考生.xlsx"), fuzz::bytesOf(data, size));
    try {
        QSet<QPoint> computed;
        checkedCandidateRows(readWorkbook(path, &computed), computed);
    } catch (const DbError&) {
    }
    return 0;
}
