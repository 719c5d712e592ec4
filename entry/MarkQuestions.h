#pragma once

#include "entry/MarksSheet.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QWidget;

namespace kelvor {

// The questions a save asks before it tallies, in Kelvor's score-entry tab
// and in the entry client alike. Each returns false when the save stops;
// the typed marks then stay in the grid for correcting.

// Marks out of 0..100 are refused, naming every such cell; text that is not
// a number is named and counts as 0 only when the user says so; marks on both
// scales are named and read on the hundred-point scale only when the user
// says so. `marks` is the grid's matrix, `sheet` the candidate's sheet
// (its headings name the columns, its judge numbers the rows).
// Last, with `outlierThreshold` above 0, marks far from the other judges'
// mean (see outlyingCells) are named in one question before the save.
bool marksMayBeSaved(QWidget* parent, const QVector<QStringList>& marks, const MarksSheet& sheet,
                     double outlierThreshold = 0.0);

// A candidate whose stored 面试得分 would change is asked about first.
bool overwriteMayGoAhead(QWidget* parent, const QString& storedFinal, const QString& newFinal);

// Typed marks (or written mark) that differ from the candidate's sheet.
bool marksDiffer(const QVector<QStringList>& marks, const MarksSheet& sheet);

// Asks whether unsaved typed marks of candidate `number` are to be saved.
bool wantsUnsavedMarksSaved(QWidget* parent, const QString& number);

}  // namespace kelvor
