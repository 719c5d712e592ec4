#pragma once

#include <QString>

namespace kelvor {

inline const QString kGridIniFileName = QStringLiteral("Grid.ini");

// A stored grid layout in Grid.ini of the program folder. With `erase` the
// section is removed and the result says whether it is gone; without it the
// result says whether it exists.
bool GridLayoutSection(const QString& programFolder, bool erase, const QString& section);

// The two stored layouts of an interview's results grid: by judges' totals
// and by structure items.
QString judgeLayoutSection(const QString& interviewCode);
QString structureLayoutSection(const QString& interviewCode);

}  // namespace kelvor
