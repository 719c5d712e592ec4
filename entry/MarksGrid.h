#pragma once

#include "entry/MarksSheet.h"

#include <QPoint>
#include <QTableWidget>

namespace kelvor {

// The marks grid: row 0 and column 0 are fixed headings (item headings with
// weights, judge numbers); the cells of rows 1.. and columns 1.. are typed.
// Enter moves down a column, then to the top of the next column. Used by
// Kelvor's score-entry tab and by the entry client.
class MarksGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit MarksGrid(QWidget* parent = nullptr);

    // Shows a candidate's sheet (headings and judge rows).
    void showSheet(const MarksSheet& sheet);
    // Blanks every cell and leaves just the heading row and column.
    void clearMarks();
    // The typed cells: one row per judge, column 0 the total, then the items.
    QVector<QStringList> markMatrix() const;
    // Every cell's text, headings included: row 0 the headings, column 0 the judge numbers.
    QVector<QStringList> cellTexts() const;
    // Writes "0" into every typed cell that is not a number, then returns the
    // typed cells column by column (column 1 first, each top to bottom).
    QVector<QStringList> zeroedColumns();
    // Writes "0" into matrix cells (x = column, y = row of markMatrix()).
    void showZeroes(const QVector<QPoint>& cells);

    // Every column as wide as its widest text plus 4 pixels (the default
    // width when all its cells are empty), except the skipped columns.
    void FitGridColumns(const QList<int>& skip = {});

    // Marks a cell whose mark lies further than `threshold` (hundred-point;
    // a tenth for ten-point items; 0: off) from the other judges' mean, in
    // colour with the distance as its tooltip, as the marks are typed.
    void setOutlierThreshold(double threshold);
    int outlyingCellCount() const { return outlying_; }

    // A judge's row (1..) filled from elsewhere (a judge's tablet): the
    // marks, [0] the total then the items, into the typed cells.
    void fillJudgeRow(int row, const QStringList& marks);
    // The judge's heading cell coloured, with a tooltip, to show where that
    // judge's marks stand (a tablet's waiting, entered or sealed).
    void showJudgeState(int row, const QColor& colour, const QString& toolTip);

    void enlargeFont();
    void shrinkFont();
    void resetFont();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void moveAfterEnter();
    void setCellText(int row, int column, const QString& text, bool heading);
    void applyFont(int pixelSize, bool fromMenu);
    void markOutliers();

    int pixelSize_ = 13;
    double threshold_ = 0.0;
    QVector<int> itemWeights_;
    bool marking_ = false;
    int outlying_ = 0;
};

}  // namespace kelvor
