#pragma once

#include <QString>
#include <QWidget>

namespace kelvor {

class DataGrid;
class GridTableModel;

// The cell of one column in a grid's totals row.
struct ColumnFooter {
    enum Kind { None = 0, Sum = 1, Average = 2, Count = 3, FieldValue = 4, FixedText = 5 };
    int kind = None;
    QString field;  // the field aggregated (Sum, Average, Count, FieldValue)
    QString text;   // the fixed text (FixedText)
};

// The footer's text over the rows the model shows (a filter in force
// applies): a sum or average with two decimals, a count of the rows with a
// value, the field's value in `currentRow`, or the fixed text. Empty for a
// kind outside 1 to 5 or a field the model does not have.
QString footerText(const GridTableModel& model, const ColumnFooter& footer, int currentRow);
// Sum and count footers are numbers (a spreadsheet gets number cells).
bool footerIsNumber(const ColumnFooter& footer);

// The totals row under a grid: one cell per shown column, kept under its
// column while columns are resized, moved or scrolled; frozen columns stay.
class GridFooterBar : public QWidget {
    Q_OBJECT
public:
    explicit GridFooterBar(DataGrid* grid);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DataGrid* grid_;
};

}  // namespace kelvor
