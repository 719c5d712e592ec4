#pragma once

#include "ui/SheetModel.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QString>

class QPainter;
class QWidget;

namespace kelvor {

// A sheet with its paper settings: A4 in the given orientation, the sheet
// placed at the margins (screen pixels) and printed at 100 %.
struct SheetPrintJob {
    SheetModel sheet;
    QVector<SheetModel> morePages;  // further pages, printed after `sheet`
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    QMarginsF margins;     // left and top are used; the sheet is not scaled to fit
    QString documentName;  // suggested file name for a PDF copy, without extension
};

// Paints the sheet with `painter` whose device has `dpi` dots per inch.
void paintSheet(const SheetModel& sheet, QPainter& painter, double dpi, const QMarginsF& margins);

// The height (in the sheet's pixels) a wrapped cell needs to show all of
// its text at its own size within `width`, as paintSheet sets it.
int wrappedTextHeight(const SheetCell& cell, int width);

// Where a cell lies on the sheet painted with its top left corner at
// `origin`, in the sheet's pixels (the whole span of a spanning cell).
QRectF sheetCellRect(const SheetModel& sheet, int column, int row, const QPointF& origin);

// The sheet as a PDF file's bytes (empty when it cannot be painted), and
// written to a file, replacing it only when complete.
QByteArray sheetPdfBytes(const SheetPrintJob& job);
bool writeSheetPdf(const SheetPrintJob& job, const QString& path);

// The modal print preview "表格打印预览" on the page view, with a button
// that saves the sheet as a PDF file. Runs through the prompt door.
void previewSheet(QWidget* parent, const SheetPrintJob& job);

}  // namespace kelvor
