#pragma once

#include <QString>
#include <QVector>
#include <Qt>

namespace kelvor {

// A printable sheet: a grid of cells in screen pixels (96 per inch), each
// with its text, font, alignment, four border lines and spans. A cell with a
// span covers the cells to its right (and below, with a row span); covered
// cells show nothing.
struct SheetCell {
    QString text;
    double pointSize = 12;
    bool bold = false;
    Qt::Alignment alignment = Qt::AlignCenter;
    bool wrap = false;
    bool left = false, top = false, right = false, bottom = false;  // thin black lines
    int span = 1;
    int rowSpan = 1;
    QString qrText;  // when set, the cell shows this text's QR code (at its right)
    bool monospace = false;  // Latin letters and digits in a fixed-width font (codes)

    void setBorders(bool on) { left = top = right = bottom = on; }
};

class SheetModel {
public:
    void resize(int columns, int rows);
    // A row added at the foot, its cells empty; returns its index.
    int appendRow(int height);
    int columns() const { return int(widths_.size()); }
    int rows() const { return int(heights_.size()); }

    SheetCell& cell(int column, int row) { return cells_[row * columns() + column]; }
    const SheetCell& cell(int column, int row) const { return cells_[row * columns() + column]; }

    int width(int column) const { return widths_[column]; }
    int height(int row) const { return heights_[row]; }
    void setWidth(int column, int pixels) { widths_[column] = pixels; }
    void setHeight(int row, int pixels) { heights_[row] = pixels; }
    int totalWidth() const;
    int totalHeight() const;

    // True when another cell's span covers (column, row).
    bool isCovered(int column, int row) const;

private:
    QVector<SheetCell> cells_;
    QVector<int> widths_;
    QVector<int> heights_;
};

// Points as the sheet's pixel font heights: 16 points are about 21 pixels.
inline double pixelsToPoints(int pixels) { return pixels * 72.0 / 96.0; }

}  // namespace kelvor
