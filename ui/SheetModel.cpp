#include "ui/SheetModel.h"

#include <numeric>

namespace kelvor {

void SheetModel::resize(int columns, int rows) {
    cells_ = QVector<SheetCell>(columns * rows);
    widths_ = QVector<int>(columns, 64);
    heights_ = QVector<int>(rows, 22);
}

int SheetModel::appendRow(int height) {
    cells_.resize(cells_.size() + columns());
    heights_.push_back(height);
    return rows() - 1;
}

int SheetModel::totalWidth() const { return std::accumulate(widths_.begin(), widths_.end(), 0); }

int SheetModel::totalHeight() const { return std::accumulate(heights_.begin(), heights_.end(), 0); }

bool SheetModel::isCovered(int column, int row) const {
    for (int r = 0; r <= row; ++r)
        for (int c = 0; c <= column; ++c) {
            if (c == column && r == row) continue;
            const SheetCell& owner = cell(c, r);
            if (c + owner.span > column && r + owner.rowSpan > row) return true;
        }
    return false;
}

}  // namespace kelvor
