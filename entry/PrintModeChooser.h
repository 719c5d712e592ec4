#pragma once

#include "sheets/ScoreSheet.h"
#include "sheets/ScoreSheetPrinting.h"
#include "entry/MarksSheet.h"

#include <QWidget>

class QComboBox;
class QRadioButton;

namespace kelvor {

class MarksGrid;

// The three print modes beside the print button, with the list of
// structure items for the single-item mode. Used by Kelvor's score-entry
// tab and by the entry client.
class PrintModeChooser : public QWidget {
    Q_OBJECT
public:
    explicit PrintModeChooser(QWidget* parent);

    // Reloads the item list, keeping the chosen item when it is still there.
    void setItems(const QStringList& names);
    // Without structure items only the total-mark mode can print.
    void setModesEnabled(bool enabled);

    PrintMode mode() const;
    int itemPosition() const;  // 1-based position of the chosen item
    QString itemName() const;
    // The item chosen for the single-item mode, or -1 (0-based, for the score display).
    int displayItem() const;

private:
    void modeChanged();

    QRadioButton* totalMarksOption_;
    QRadioButton* singleItemOption_;
    QRadioButton* fullDetailOption_;
    QComboBox* itemChooser_;
};

// The score sheet of the candidate on the grid: the grid's cells, the names
// shown in the boxes, today's date, and the candidate's stored results.
ScoreSheetInput sheetInputFor(Database& db, const QString& code, const QString& record, const MarksGrid& grid,
                              const QString& interviewName, const QString& subject, const QString& number,
                              const QDate& printDate);
// The same for a candidate the grid no longer shows: the cells as the grid
// would show the stored sheet.
ScoreSheetInput sheetInputFor(Database& db, const QString& code, const QString& record, const QVector<QStringList>& cells,
                              const QString& interviewName, const QString& subject, const QString& number,
                              const QDate& printDate);
// The print job of the chosen mode, sealed at its foot (signed with the
// site's key `seed`; empty: sealed without a signature).
SheetPrintJob sealedSheetJob(Database& db, const QString& code, const QString& record, ScoreSheetInput input,
                             const PrintModeChooser& modes, const QDateTime& printedAt, const QByteArray& seed);

// The grid's cells for a stored sheet: headings, then judge number and marks per row.
QVector<QStringList> sheetCells(const MarksSheet& sheet);

}  // namespace kelvor
