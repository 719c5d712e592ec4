// An old .xls candidate workbook, through the whole path Kelvor takes: the
// reading child process (kelvor-xls-reader, which runs the .xls library),
// the bounded reader of its output, and the checks before import. Whatever
// the library does with the file, Kelvor gets rows or a refusal.
#include "store/DbError.h"
#include "fuzz/FuzzInput.h"
#include "exchange/CandidateWorkbook.h"
#include "files/Workbook.h"

#include <cstdlib>

using namespace kelvor;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The child is built with the sanitizers too, which need address space
    // of their own: it is bounded by its resident memory instead.
    setenv("ASAN_OPTIONS", "detect_leaks=0:hard_rss_limit_mb=200", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // .xlsx files (ZIP) have a target of their own.
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') return 0;
    QTemporaryDir dir;
    const QString path = fuzz::writeInput(dir, QStringLiteral("考生.xls"), fuzz::bytesOf(data, size));
    try {
        QSet<QPoint> computed;
        checkedCandidateRows(readWorkbook(path, &computed), computed);
    } catch (const DbError&) {
    }
    return 0;
}
