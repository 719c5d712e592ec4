#include "grid/GridFooter.h"

#include "grid/DataGrid.h"
#include "grid/GridTableModel.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

namespace kelvor {

namespace {

// The value of a cell as a number, when it holds one.
std::optional<double> numberIn(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    const double number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

}  // namespace

QString footerText(const GridTableModel& model, const ColumnFooter& footer, int currentRow) {
    if (footer.kind == ColumnFooter::FixedText) return footer.text;
    const int column = int(model.fields().indexOf(footer.field));
    if (column < 0) return QString();
    switch (footer.kind) {
    case ColumnFooter::FieldValue:
        return currentRow >= 0 && currentRow < model.rowCount() ? model.displayText(currentRow, column) : QString();
    case ColumnFooter::Count: {
        int count = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            if (!model.row(r).value(column).toString().isEmpty()) ++count;
        return QString::number(count);
    }
    case ColumnFooter::Sum:
    case ColumnFooter::Average: {
        double sum = 0;
        int count = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            if (const auto number = numberIn(model.row(r).value(column))) {
                sum += *number;
                ++count;
            }
        if (footer.kind == ColumnFooter::Average) return count > 0 ? QString::number(sum / count, 'f', 2) : QString();
        return QString::number(sum, 'f', 2);
    }
    default: return QString();
    }
}

bool footerIsNumber(const ColumnFooter& footer) {
    return footer.kind == ColumnFooter::Sum || footer.kind == ColumnFooter::Count;
}

GridFooterBar::GridFooterBar(DataGrid* grid) : QWidget(grid->parentWidget()), grid_(grid) {
    setObjectName(grid->objectName() + QStringLiteral("Footer"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

QSize GridFooterBar::sizeHint() const { return {100, fontMetrics().height() + 8}; }

void GridFooterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QHeaderView* header = grid_->horizontalHeader();
    // Columns start where the grid's cells start: after its frame and row numbers.
    const int left = grid_->frameWidth() + (grid_->verticalHeader()->isVisible() ? grid_->verticalHeader()->width() : 0);
    const int right = left + grid_->viewport()->width();
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const int frozen = grid_->frozenColumns();
    int frozenWidth = 0;
    for (int visual = 0; visual < std::min(frozen, header->count()); ++visual)
        frozenWidth += header->sectionSize(header->logicalIndex(visual));
    auto paintCell = [&](int column, int x) {
        const QRect cell(x, 0, header->sectionSize(column), height());
        painter.fillRect(cell.adjusted(1, 1, 0, -1), palette().color(QPalette::Button));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(cell.topRight(), cell.bottomRight());
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignCenter, grid_->footerTextOf(column));
    };
    painter.setClipRect(QRect(left + frozenWidth, 0, right - left - frozenWidth, height()));
    for (int visual = std::min(frozen, header->count()); visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column)) continue;
        paintCell(column, left + header->sectionViewportPosition(column));
    }
    // The frozen columns keep their place, as in the grid above.
    painter.setClipRect(QRect(left, 0, std::min(frozenWidth, right - left), height()));
    for (int visual = 0, x = left; visual < std::min(frozen, header->count()); ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column)) continue;
        paintCell(column, x);
        x += header->sectionSize(column);
    }
}

}  // namespace kelvor
