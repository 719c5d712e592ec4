/*
 * Lets the user choose how a score sheet is printed and assembles the data for that print. The
 * three radio buttons decide mode(), and the item list counts only in single-item mode. For
 * printing, the cell texts come from the live grid or from a loaded sheet, sheetInputFor() joins
 * them with the database's data, and sealedSheetJob() seals the result and makes the print job.
 */
#include "entry/PrintModeChooser.h"

#include "sheets/SheetSealing.h"

#include "entry/MarksGrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSignalBlocker>

namespace kelvor {

PrintModeChooser::PrintModeChooser(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    totalMarksOption_ = new QRadioButton(QStringLiteral("按评委评分总分来统分打印"), this);
    totalMarksOption_->setObjectName(QStringLiteral("totalMarksOption"));
    totalMarksOption_->setChecked(true);
    singleItemOption_ = new QRadioButton(QStringLiteral("按面试结构单项来统分打印"), this);
    singleItemOption_->setObjectName(QStringLiteral("singleItemOption"));
    itemChooser_ = new QComboBox(this);
    itemChooser_->setObjectName(QStringLiteral("itemChooser"));
    itemChooser_->setAccessibleName(QStringLiteral("单项打印的结构要素"));
    itemChooser_->setMinimumContentsLength(5);
    fullDetailOption_ = new QRadioButton(QStringLiteral("打印面试结构所有评分资料"), this);
    fullDetailOption_->setObjectName(QStringLiteral("fullDetailOption"));
    layout->addWidget(totalMarksOption_);
    layout->addWidget(singleItemOption_);
    layout->addWidget(itemChooser_);
    layout->addWidget(fullDetailOption_);
    layout->addStretch(1);
    for (QRadioButton* mode : {totalMarksOption_, singleItemOption_, fullDetailOption_})
        connect(mode, &QRadioButton::toggled, this, &PrintModeChooser::modeChanged);
    // The modes start out disabled; this call also settles the item list, since the toggled
    // signals were connected after the first option was checked.
    setModesEnabled(false);
}

void PrintModeChooser::setItems(const QStringList& names) {
    // The choice is remembered by name because positions can shift: with "B" chosen from A, B, C,
    // a new list B, D selects index 0. If the name is gone the first item is taken, and an empty
    // list gives -1. Signals stay blocked so that listeners do not see the steps between.
    const QString chosen = itemChooser_->currentText();
    const QSignalBlocker block(itemChooser_);
    itemChooser_->clear();
    itemChooser_->addItems(names);
    const int keep = int(names.indexOf(chosen));
    itemChooser_->setCurrentIndex(keep >= 0 ? keep : (names.isEmpty() ? -1 : 0));
}

void PrintModeChooser::setModesEnabled(bool enabled) {
    if (!enabled) totalMarksOption_->setChecked(true);
    for (QRadioButton* mode : {totalMarksOption_, singleItemOption_, fullDetailOption_}) mode->setEnabled(enabled);
    // Called directly because toggled is not emitted when the checked button stays the same, yet
    // the item list must follow the enabled state too.
    modeChanged();
}

void PrintModeChooser::modeChanged() {
    itemChooser_->setEnabled(singleItemOption_->isEnabled() && singleItemOption_->isChecked());
}

PrintMode PrintModeChooser::mode() const {
    if (singleItemOption_->isEnabled() && singleItemOption_->isChecked()) return PrintMode::SingleItem;
    if (fullDetailOption_->isEnabled() && fullDetailOption_->isChecked()) return PrintMode::FullDetail;
    return PrintMode::TotalMarks;
}

// Counts from 1, and is 0 when nothing is chosen; displayItem() counts from 0 and gives -1 outside
// single-item mode.
int PrintModeChooser::itemPosition() const { return itemChooser_->currentIndex() + 1; }

QString PrintModeChooser::itemName() const { return itemChooser_->currentText(); }

int PrintModeChooser::displayItem() const {
    return mode() == PrintMode::SingleItem ? itemChooser_->currentIndex() : -1;
}

ScoreSheetInput sheetInputFor(Database& db, const QString& code, const QString& record, const MarksGrid& grid,
                              const QString& interviewName, const QString& subject, const QString& number,
                              const QDate& printDate) {
    // Takes the texts as they stand in the grid, so marks typed but not yet saved are included.
    return sheetInputFor(db, code, record, grid.cellTexts(), interviewName, subject, number, printDate);
}

// Builds the same layout as MarksGrid::cellTexts(), headings first and then judge number and marks
// per row, so a loaded sheet can be printed without a grid. Short rows are filled up with empty
// cells.
QVector<QStringList> sheetCells(const MarksSheet& sheet) {
    QVector<QStringList> cells{sheet.headings};
    for (int r = 0; r < sheet.rows.size(); ++r) {
        QStringList row{QString::number(sheet.judgeNumbers.value(r))};
        for (int c = 1; c < sheet.headings.size(); ++c) row << sheet.rows[r].value(c - 1);
        cells << row;
    }
    return cells;
}

ScoreSheetInput sheetInputFor(Database& db, const QString& code, const QString& record, const QVector<QStringList>& cells,
                              const QString& interviewName, const QString& subject, const QString& number,
                              const QDate& printDate) {
    ScoreSheetInput input;
    input.interviewName = interviewName;
    input.subject = subject;
    input.candidateNumber = number;
    input.printDate = printDate;
    input.grid = cells;
    readScoreSheetData(db, code, record, &input);
    return input;
}

SheetPrintJob sealedSheetJob(Database& db, const QString& code, const QString& record, ScoreSheetInput input,
                             const PrintModeChooser& modes, const QDateTime& printedAt, const QByteArray& seed) {
    // The seal is worked out from the input before its seal lines are filled in, and with the same
    // mode and item position as the job below; if the two differed, the seal would describe
    // another sheet than the one printed. The input is a copy, so the caller's stays unsealed.
    const SealedSheet seal =
        sealOfSheet(db, code, record, input, modes.mode(), modes.itemPosition(), printedAt, seed);
    input.seal = sealLines(seal, sealPublicKey(seed));
    return scoreSheetJob(input, modes.mode(), modes.itemPosition(), modes.itemName());
}

}  // namespace kelvor
