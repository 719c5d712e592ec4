// A score sheet's file from anyone, as kelvor-verify and "核对评分表" read it:
// the bytes as a PDF and as a photo, through the bounded child process, and
// the child's answer as the parent reads it back.
#include "sheets/SheetPageReading.h"
#include "sheets/SheetVerification.h"
#include "FuzzInput.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace kelvor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_sheet_page";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray bytes = fuzz::bytesOf(data, size);
    QTemporaryDir dir;
    const QString path = fuzz::writeInput(dir, QStringLiteral("sheet"), bytes);
    // Short bounds: the fuzzer's own time-out is longer than the child may run.
    const SheetReaderBounds bounds{2, 5000};
    (void)verifySheet(readSheetPdf(path, QByteArray(32, 'k'), bounds), QByteArray(32, 'k'));
    (void)verifySheet(readSheetImage(path, bounds), QByteArray(32, 'k'));
    (void)sheetPageFromText(bytes);
    return 0;
}
