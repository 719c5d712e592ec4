// kelvor-sheet-reader pdf|image FILE [SECONDS [PUBLIC-KEY-HEX]]: reads a score sheet's PDF or
// a photo of its QR code and writes what it shows to standard output (see
// SheetPageReading.h), in a process limited in memory and processor time:
// a hostile file (a page tree that loops, a page of square metres) can end
// only this process.
#include "sheets/SheetPageReading.h"

#include "store/ProcessLimits.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc < 3) return 2;
    const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    // An A3 page at 200 dpi and the PDF library's own needs fit well within this.
    kelvor::limitThisProcess(rlim_t(1536) * 1024 * 1024, rlim_t(seconds));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // the PDF renderer and fonts want a GUI application
    const QString kind = QString::fromLocal8Bit(argv[1]);
    const QByteArray publicKey = argc > 4 ? QByteArray::fromHex(argv[4]) : QByteArray();
    const kelvor::SheetPage page = kelvor::readSheetPage(
        QString::fromLocal8Bit(argv[2]),
        kind == QStringLiteral("image") ? kelvor::SheetFileKind::Image : kelvor::SheetFileKind::Pdf, publicKey);
    const QByteArray out = kelvor::sheetPageText(page);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return page.problem.isEmpty() ? 0 : 1;
}
