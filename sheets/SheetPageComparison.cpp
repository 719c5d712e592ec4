#include "sheets/SheetPageComparison.h"

#include "sheets/ScoreSheetPrinting.h"
#include "sheets/SheetPageReading.h"
#include "sheets/SheetContent.h"
#include "sheets/SheetSealing.h"

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>

namespace kelvor {

namespace {

// A pixel differs when its grey differs by more than this; a cell differs
// when more than a few of its pixels do (one renderer and its fonts give
// the same pixels, so any real change is far above both).
constexpr int kPixelTolerance = 64;
constexpr int kPixelsPerChange = 4;
constexpr double kSheetDpi = 96.0;

struct CellArea {
    int column, row;
    QRect pixels;
    int differing = 0;
};

}  // namespace

SeenComparison compareSeenPage(QPdfDocument& seen, const SealedSheet& seal, const QByteArray& publicKey) {
    SeenComparison result;
    result.sealCode = sealCode(seal);
    std::optional<SheetContent> content = sheetContentOf(seal);
    if (!content) {
        result.why = QStringLiteral("这张评分表的防伪码是旧版的，表格里的分数不在签名的内容中，无法与纸面比对。");
        return result;
    }
    content->input.seal = sealLines(seal, publicKey);
    const SheetPrintJob job = scoreSheetJob(content->input, content->mode, content->item, content->itemName);
    QByteArray bytes = sheetPdfBytes(job);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument expected;
    expected.load(&buffer);  // the whole file is in memory: read at once
    if (expected.status() != QPdfDocument::Status::Ready || expected.pageCount() < 1) {
        result.why = QStringLiteral("无法按签名的内容重排评分表。");
        return result;
    }
    const QSizeF points = expected.pagePointSize(0);
    const QSizeF seenPoints = seen.pagePointSize(0);
    // Another paper size or orientation (printed to other paper, say): no cell can be set beside its own.
    if (std::abs(points.width() - seenPoints.width()) > 2 || std::abs(points.height() - seenPoints.height()) > 2) {
        result.why = QStringLiteral("这一页的纸张大小或方向与Kelvor打印的评分表不同，无法逐格比对。");
        return result;
    }
    const QSize size = (points * kCompareDpi / 72.0).toSize();
    const QImage want = greyOnWhite(expected.render(0, size));
    const QImage got = greyOnWhite(seen.render(0, size));

    // Every cell that shows something, and the page around the sheet.
    const double scale = kCompareDpi / kSheetDpi;
    const QPointF origin(job.margins.left(), job.margins.top());
    QVector<CellArea> cells;
    for (int r = 0; r < job.sheet.rows(); ++r)
        for (int c = 0; c < job.sheet.columns(); ++c)
            if (!job.sheet.isCovered(c, r)) {
                const QRectF rect = sheetCellRect(job.sheet, c, r, origin);
                cells.push_back({c, r, QRectF(rect.topLeft() * scale, rect.size() * scale).toAlignedRect(), 0});
            }
    int outside = 0;
    for (int y = 0; y < size.height(); ++y) {
        const uchar* a = want.constScanLine(y);
        const uchar* b = got.constScanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            if (std::abs(int(a[x]) - int(b[x])) <= kPixelTolerance) continue;
            bool inCell = false;
            for (CellArea& cell : cells)
                if (cell.pixels.contains(x, y)) {
                    ++cell.differing;
                    inCell = true;
                }
            if (!inCell) ++outside;
        }
    }

    int shown = 0, changed = 0;
    for (const CellArea& cell : cells) {
        const SheetCell& printed = job.sheet.cell(cell.column, cell.row);
        const bool showsSomething = !printed.text.isEmpty() || !printed.qrText.isEmpty();
        shown += showsSomething;
        if (cell.differing < kPixelsPerChange) continue;
        ++changed;
        const QString name = sheetCellName(*content, job.sheet, cell.column, cell.row);
        const QString signedText = printed.qrText.isEmpty() ? oneLine(printed.text) : QString();
        if (!printed.qrText.isEmpty())
            result.differences << name + QStringLiteral("与签名的内容不同");
        else if (signedText.isEmpty() || signedText.size() > 24)
            result.differences << name + QStringLiteral("与签名的内容不同（那里签名的%1）")
                                             .arg(signedText.isEmpty() ? QStringLiteral("是空白") : QStringLiteral("是另一段文字"));
        else
            result.differences << name + QStringLiteral("与签名的内容不同（签名的是“%1”）").arg(signedText);
    }
    if (outside >= kPixelsPerChange) result.differences << QStringLiteral("表格以外的地方多了或少了内容");
    // Most of the page unlike the signed content: another program or other
    // fonts made it, and no single place can be named.
    if (changed * 2 > std::max(shown, 1)) {
        result.differences.clear();
        result.why = QStringLiteral("这一页的大部分与按签名内容重排的评分表不同（可能不是Kelvor保存的PDF、"
                                    "是另一台电脑的字体，或整页都改过），无法逐格比对。");
        return result;
    }
    result.compared = true;
    return result;
}

}  // namespace kelvor
