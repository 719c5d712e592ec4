/*
 * Shows one candidate's marks in an editable table and keeps the marks that stray from the other
 * judges' coloured while they are typed. showSheet() and clearMarks() rebuild the table; after
 * that a changed cell reaches markOutliers() through itemChanged, and marking_ keeps the
 * recolouring from setting it off again. Mark matrices leave out the heading row and column, so
 * matrix cell (0, 0) is table cell (1, 1).
 */
#include "entry/MarksGrid.h"

#include "scoring/JudgeConsistency.h"
#include "scoring/Marks.h"
#include "ui/UiSetup.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>
#include <cmath>

namespace kelvor {

namespace {

constexpr int kDefaultPixelSize = 13;
constexpr int kDefaultColumnWidth = 64;
constexpr int kCellPadding = 12;
const QColor kHeadingColour(0xBF, 0xCE, 0xC1);
const QColor kEvenRowColour(0xFF, 0xF8, 0xEF);
const QColor kOddRowColour(0xD0, 0xF0, 0xF0);
const QColor kOutlierColour(0xFF, 0xC0, 0xB8);  // a mark far from the other judges'


}  // namespace

MarksGrid::MarksGrid(QWidget* parent) : QTableWidget(parent) {
    setObjectName(QStringLiteral("marksGrid"));
    setAccessibleName(QStringLiteral("评委评分"));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed);
    // With this policy Qt builds the context menu from the widget's own actions, so addAction()
    // below is all a menu entry needs.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    setTabKeyNavigation(false);  // Tab leaves the grid (for the written mark); Enter moves between cells
    auto addFontAction = [this](const QString& text, void (MarksGrid::*slot)()) {
        auto* action = new QAction(text, this);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    addFontAction(QStringLiteral("显示字体变大"), &MarksGrid::enlargeFont);
    addFontAction(QStringLiteral("显示字体变小"), &MarksGrid::shrinkFont);
    addFontAction(QStringLiteral("显示字体默认"), &MarksGrid::resetFont);
    applyFont(kDefaultPixelSize, false);
    clearMarks();
    // Connected last, so building the blank table above does not set off the outlier check.
    connect(this, &QTableWidget::itemChanged, this, [this] { markOutliers(); });
}

void MarksGrid::setOutlierThreshold(double threshold) {
    threshold_ = threshold;
    markOutliers();
}

void MarksGrid::markOutliers() {
    if (marking_) return;
    marking_ = true;  // colouring a cell changes it too
    QSet<QPair<int, int>> flagged;
    QHash<QPair<int, int>, double> distance;
    // Outlying cells come in matrix coordinates: the first judge's total, row 0 and column 0, is
    // stored as table cell (1, 1).
    for (const OutlyingCell& cell : outlyingCells(markMatrix(), itemWeights_, threshold_)) {
        flagged.insert({cell.row + 1, cell.column + 1});
        distance[{cell.row + 1, cell.column + 1}] = cell.distance;
    }
    // Every typed cell is repainted, not just the edited one: a new mark shifts the mean the other
    // judges are measured against, so cells elsewhere may gain or lose their colour and tooltip.
    for (int r = 1; r < rowCount(); ++r)
        for (int c = 1; c < columnCount(); ++c) {
            QTableWidgetItem* cell = item(r, c);
            if (!cell) continue;
            const bool far = flagged.contains({r, c});
            cell->setBackground(far ? kOutlierColour : (r % 2 == 0 ? kEvenRowColour : kOddRowColour));
            cell->setToolTip(far ? QStringLiteral("与其他评委平均分相差%1分").arg(distanceText(distance[{r, c}]))
                                 : QString());
        }
    outlying_ = int(flagged.size());
    marking_ = false;
}

void MarksGrid::setCellText(int row, int column, const QString& text, bool heading) {
    auto* cell = new QTableWidgetItem(text);
    cell->setTextAlignment(Qt::AlignCenter);
    if (heading) {
        // Enabled alone, without the selectable and editable flags, keeps headings from being
        // typed over.
        cell->setFlags(Qt::ItemIsEnabled);
        cell->setBackground(kHeadingColour);
    } else {
        cell->setBackground(row % 2 == 0 ? kEvenRowColour : kOddRowColour);
    }
    // The table takes ownership of the new item and deletes the one it replaces, so pointers from
    // an earlier item() call for this cell must not be kept.
    setItem(row, column, cell);
}

// Row 0 and rows past the end are ignored. With fewer marks than columns the remaining cells keep
// their text; surplus marks are dropped. Each changed cell sets off the outlier check through
// itemChanged, as typing does.
void MarksGrid::fillJudgeRow(int row, const QStringList& marks) {
    if (row < 1 || row >= rowCount()) return;
    for (int c = 1; c < columnCount() && c - 1 < marks.size(); ++c)
        if (QTableWidgetItem* cell = item(row, c)) cell->setText(marks[c - 1]);
}

void MarksGrid::showJudgeState(int row, const QColor& colour, const QString& toolTip) {
    QTableWidgetItem* heading = row >= 1 && row < rowCount() ? item(row, 0) : nullptr;
    if (!heading) return;
    // An invalid colour restores the normal heading colour. The colour then lasts, because
    // markOutliers() repaints from column 1 on and leaves the judge headings alone.
    heading->setBackground(colour.isValid() ? colour : kHeadingColour);
    heading->setToolTip(toolTip);
}

void MarksGrid::clearMarks() {
    // clear() deletes the items but keeps the table's dimensions, so the size is set and all four
    // cells are created anew.
    clear();
    setRowCount(2);
    setColumnCount(2);
    setCellText(0, 0, QStringLiteral("评委序号"), true);
    setCellText(0, 1, QStringLiteral("面试总分"), true);
    setCellText(1, 0, QString(), true);
    setCellText(1, 1, QString(), false);
    itemWeights_.clear();
    FitGridColumns();
}

void MarksGrid::showSheet(const MarksSheet& sheet) {
    const bool wasMarking = marking_;
    // Held on while the cells are created, because each new item emits itemChanged and the outlier
    // check would otherwise run over a half-filled table. The single markOutliers() call after the
    // flag is put back covers the whole sheet; itemWeights_ must be set by then.
    marking_ = true;
    clear();
    itemWeights_ = sheet.itemWeights;
    setColumnCount(int(sheet.headings.size()));
    setRowCount(int(sheet.rows.size()) + 1);
    for (int c = 0; c < sheet.headings.size(); ++c) setCellText(0, c, sheet.headings[c], true);
    for (int r = 0; r < sheet.rows.size(); ++r) {
        setCellText(r + 1, 0, QString::number(sheet.judgeNumbers.value(r)), true);
        for (int c = 1; c < columnCount(); ++c) setCellText(r + 1, c, sheet.rows[r].value(c - 1), false);
    }
    marking_ = wasMarking;
    markOutliers();
    FitGridColumns();
    // The cursor starts in the first cell a judge types: the first item's
    // column in a structured interview, the total otherwise.
    if (rowCount() > 1 && columnCount() > 1) setCurrentCell(1, sheet.itemNames.isEmpty() ? 1 : std::min(2, columnCount() - 1));
}

QVector<QStringList> MarksGrid::markMatrix() const {
    QVector<QStringList> matrix;
    // A position without an item yields an empty string, so the matrix keeps its full width and
    // its indexes still match the table's, less one.
    for (int r = 1; r < rowCount(); ++r) {
        QStringList row;
        for (int c = 1; c < columnCount(); ++c) row << (item(r, c) ? item(r, c)->text() : QString());
        matrix << row;
    }
    return matrix;
}

QVector<QStringList> MarksGrid::cellTexts() const {
    QVector<QStringList> cells;
    for (int r = 0; r < rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < columnCount(); ++c) row << (item(r, c) ? item(r, c)->text() : QString());
        cells << row;
    }
    return cells;
}

QVector<QStringList> MarksGrid::zeroedColumns() {
    QVector<QStringList> columns;
    for (int c = 1; c < columnCount(); ++c) {
        QStringList column;
        for (int r = 1; r < rowCount(); ++r) {
            QTableWidgetItem* cell = item(r, c);
            bool ok = false;
            readMark(cell ? cell->text() : QString(), &ok);
            // An unreadable text such as "abc" becomes "0" both in the table and in the returned
            // column. A readable mark is returned in normalised form while its cell keeps the text
            // as typed.
            if (!ok && cell) cell->setText(QStringLiteral("0"));
            column << (ok ? normalisedMarkText(cell->text()) : QStringLiteral("0"));
        }
        columns << column;
    }
    return columns;
}

void MarksGrid::showZeroes(const QVector<QPoint>& cells) {
    // Points are matrix coordinates, so x = 1, y = 0 writes to table row 1, column 2. Points
    // beyond the last row or column are skipped.
    for (const QPoint& p : cells)
        if (p.y() + 1 < rowCount() && p.x() + 1 < columnCount()) item(p.y() + 1, p.x() + 1)->setText(QStringLiteral("0"));
}

void MarksGrid::FitGridColumns(const QList<int>& skip) {
    const QFontMetrics metrics(font());
    for (int c = 0; c < columnCount(); ++c) {
        if (skip.contains(c)) continue;
        // A widest text of 40 pixels gives a column of 40 + 4 + 12 = 56; a column with no text
        // stays at 0 here and gets 64.
        int widest = 0;
        for (int r = 0; r < rowCount(); ++r)
            if (const QTableWidgetItem* cell = item(r, c); cell && !cell->text().isEmpty())
                widest = std::max(widest, metrics.horizontalAdvance(cell->text()));
        // The text plus 4 pixels, plus the cell's own padding in this style.
        setColumnWidth(c, widest > 0 ? widest + 4 + kCellPadding : kDefaultColumnWidth);
    }
}

void MarksGrid::applyFont(int pixelSize, bool fromMenu) {
    // The size never goes below 7 pixels, and the limited value is what the next menu step starts
    // from.
    pixelSize_ = std::max(7, pixelSize);
    QFont f = font();
    const QString family = songtiFamily();
    if (!family.isEmpty()) f.setFamily(family);
    f.setPixelSize(pixelSize_);
    setFont(f);
    // 22 pixels at first; after a font menu entry, the text height plus 9.
    const int rowHeight = fromMenu ? QFontMetrics(f).height() + 9 : 22;
    // The minimum is lowered before the heights are set, since the header would otherwise hold
    // small rows at its own minimum. The default height serves rows added later, the loop those
    // already there.
    verticalHeader()->setMinimumSectionSize(std::min(rowHeight, 22));
    verticalHeader()->setDefaultSectionSize(rowHeight);
    for (int r = 0; r < rowCount(); ++r) setRowHeight(r, rowHeight);
    FitGridColumns();
}

// Two points up and three pixels more, as the operators know it.
void MarksGrid::enlargeFont() { applyFont(pixelSize_ + 3 + 3, true); }

// From 13 one step gives 7; a second would give 1 and is held at 7, after which enlarging returns
// to 13.
void MarksGrid::shrinkFont() { applyFont(pixelSize_ - 3 - 3, true); }

void MarksGrid::resetFont() { applyFont(kDefaultPixelSize, true); }

// Enter in an open cell editor commits the cell and reaches the grid here
// too, so both move on the same way.
void MarksGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        moveAfterEnter();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void MarksGrid::moveAfterEnter() {
    if (rowCount() < 2 || columnCount() < 2) return;
    // Without a current cell Qt reports -1, and a heading gives 0; both count as the first typed
    // row or column. With three judges and four mark columns, Enter at (3, 2) goes to (1, 3), and
    // at the last cell (3, 4) back to (1, 1).
    int row = std::max(1, currentRow());
    int column = std::max(1, currentColumn());
    if (row < rowCount() - 1) {
        ++row;
    } else {
        row = 1;
        column = column < columnCount() - 1 ? column + 1 : 1;
    }
    setCurrentCell(row, column);
}

}  // namespace kelvor
