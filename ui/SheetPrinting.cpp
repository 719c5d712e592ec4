#include "ui/SheetPrinting.h"

#include <QFontMetricsF>
#include <cmath>

#include "ui/PdfTextMap.h"
#include "ui/Prompt.h"
#include "ui/QrCode.h"
#include "ui/UiSetup.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QToolBar>

namespace kelvor {

namespace {

constexpr double kScreenDpi = 96.0;

QPageLayout a4(QPageLayout::Orientation orientation) {
    return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(0, 0, 0, 0));
}

QFont cellFont(const SheetCell& cell, const QString& family) {
    QFont font(cell.monospace ? QStringLiteral("DejaVu Sans Mono") : family);
    if (cell.monospace) font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qRound(cell.pointSize * kScreenDpi / 72.0));
    font.setBold(cell.bold);
    return font;
}

}  // namespace

QRectF sheetCellRect(const SheetModel& sheet, int column, int row, const QPointF& origin) {
    double x = origin.x(), y = origin.y();
    for (int c = 0; c < column; ++c) x += sheet.width(c);
    for (int r = 0; r < row; ++r) y += sheet.height(r);
    const SheetCell& cell = sheet.cell(column, row);
    double w = 0, h = 0;
    for (int c = column; c < std::min(sheet.columns(), column + cell.span); ++c) w += sheet.width(c);
    for (int r = row; r < std::min(sheet.rows(), row + cell.rowSpan); ++r) h += sheet.height(r);
    return QRectF(x, y, w, h);
}

int wrappedTextHeight(const SheetCell& cell, int width) {
    QString text = cell.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QFontMetricsF metrics(cellFont(cell, fangsongFamily()));
    const QRectF needed = metrics.boundingRect(QRectF(0, 0, std::max(1, width - 4), 1e6),
                                               int(cell.alignment) | int(Qt::TextWordWrap), text);
    return int(std::ceil(needed.height())) + 8;  // the cell's inner margins, and a little air
}

void paintSheet(const SheetModel& sheet, QPainter& painter, double dpi, const QMarginsF& margins) {
    painter.save();
    // One unit is one screen pixel: the sheet prints at its on-screen size.
    painter.scale(dpi / kScreenDpi, dpi / kScreenDpi);
    const QPointF origin(margins.left(), margins.top());
    const QString family = fangsongFamily();
    QPen line(Qt::black);
    line.setWidthF(1.0);
    for (int row = 0; row < sheet.rows(); ++row)
        for (int column = 0; column < sheet.columns(); ++column) {
            if (sheet.isCovered(column, row)) continue;
            const SheetCell& cell = sheet.cell(column, row);
            const QRectF rect = sheetCellRect(sheet, column, row, origin);
            if (!cell.qrText.isEmpty()) {
                const QRectF inner = rect.adjusted(2, 2, -2, -2);
                const double side = std::min(inner.width(), inner.height());
                paintQrCode(painter, QRectF(inner.right() - side, inner.top(), side, side), cell.qrText);
            }
            if (!cell.text.isEmpty()) {
                QFont font = cellFont(cell, family);
                painter.setFont(font);
                painter.setPen(Qt::black);
                QString text = cell.text;
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                const int flags = int(cell.alignment) | (cell.wrap ? int(Qt::TextWordWrap) : 0);
                const QRectF inner = rect.adjusted(2, 2, -2, -2);
                // A wrapped text that would run out of its cell is set smaller until it fits.
                while (cell.wrap && font.pixelSize() > 8 &&
                       painter.boundingRect(inner, flags, text).height() > inner.height()) {
                    font.setPixelSize(font.pixelSize() - 1);
                    painter.setFont(font);
                }
                painter.drawText(inner, flags, text);
            }
            painter.setPen(line);
            if (cell.left) painter.drawLine(rect.topLeft(), rect.bottomLeft());
            if (cell.top) painter.drawLine(rect.topLeft(), rect.topRight());
            if (cell.right) painter.drawLine(rect.topRight(), rect.bottomRight());
            if (cell.bottom) painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        }
    painter.restore();
}

QByteArray sheetPdfBytes(const SheetPrintJob& job) {
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&written);
        pdf.setResolution(600);
        pdf.setPageLayout(a4(job.orientation));
        pdf.setTitle(job.documentName);
        pdf.setCreator(QStringLiteral("Kelvor"));
        QPainter painter(&pdf);
        if (!painter.isActive()) return {};
        paintSheet(job.sheet, painter, pdf.resolution(), job.margins);
        for (const SheetModel& page : job.morePages) {
            pdf.newPage();
            paintSheet(page, painter, pdf.resolution(), job.margins);
        }
    }
    // The text of the file reads as the characters printed (面, not ⾯).
    return withReadableTextMapping(written.data());
}

bool writeSheetPdf(const SheetPrintJob& job, const QString& path) {
    const QByteArray content = sheetPdfBytes(job);
    if (content.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void previewSheet(QWidget* parent, const SheetPrintJob& job) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(a4(job.orientation));
    printer.setFullPage(true);
    printer.setDocName(job.documentName);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("PrintPreview"));
    dialog.setWindowTitle(QStringLiteral("表格打印预览"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&job](QPrinter* target) {
        QPainter painter(target);
        paintSheet(job.sheet, painter, target->resolution(), job.margins);
        for (const SheetModel& page : job.morePages) {
            target->newPage();
            paintSheet(page, painter, target->resolution(), job.margins);
        }
    });
    if (QToolBar* toolbar = dialog.findChild<QToolBar*>()) {
        toolbar->addSeparator();
        QAction* savePdf = toolbar->addAction(QStringLiteral("保存为PDF"));
        savePdf->setObjectName(QStringLiteral("actionSavePdf"));
        savePdf->setToolTip(QStringLiteral("把这张表保存为PDF文件"));
        QObject::connect(savePdf, &QAction::triggered, &dialog, [&dialog, &job] {
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            const QString path = Prompt::saveFileName(&dialog, QStringLiteral("保存为PDF文件"),
                                                      QDir(folder).filePath(job.documentName + QStringLiteral(".pdf")),
                                                      QStringLiteral("PDF文件 (*.pdf)"));
            if (path.isEmpty()) return;
            if (writeSheetPdf(job, path))
                Prompt::information(&dialog, QStringLiteral("已保存为PDF文件：") + QDir::toNativeSeparators(path));
            else
                Prompt::error(&dialog, QStringLiteral("无法写入PDF文件：") + QDir::toNativeSeparators(path));
        });
    }
    Prompt::exec(&dialog);
}

}  // namespace kelvor
