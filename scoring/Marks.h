#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace kelvor {

// A mark as the database keeps it: the value of its "%.2f" text.
double roundMark(double value);
// The same through the "%.2f" text itself: the definition roundMark keeps to.
double roundMarkAsText(double value);

// The one reader of every mark typed, received or imported: full-width
// digits, point and minus (what a Chinese input method types) read as their
// ASCII forms, white space trimmed, the value rounded to two decimals as it
// is read, so that what is stored reproduces what is computed. A text that
// does not convert (or is not finite) counts as 0 and clears *ok.
double readMark(const QString& text, bool* ok = nullptr);

// The text with full-width digits, point, minus and blanks in ASCII form, trimmed.
QString normalisedMarkText(const QString& text);

// Marks lie from 0 to 100.
inline constexpr double kHighestMark = 100.0;
// Item marks up to this are on the ten-point scale.
inline constexpr double kTenPointScale = 10.0;

// What is wrong with the marks of one candidate before they are tallied.
// Cells are (x = column, y = row) of the matrix: column 0 the judges'
// totals, columns 1..M the structure items.
struct MarkCheck {
    QVector<QPoint> outOfRange;  // numbers outside 0..100, or not finite
    QVector<QPoint> notNumbers;  // text that is not a number (counts as 0)
    // Item marks on both scales: these (from 0.01 to 10) would be read on
    // the hundred-point scale because another item mark is above 10.
    QVector<QPoint> smallerScale;
    bool clean() const { return outOfRange.isEmpty() && notNumbers.isEmpty() && smallerScale.isEmpty(); }
};
MarkCheck checkMarks(const QVector<QStringList>& marks, int itemCount);

// The plain text of a stored mark: up to 15 significant digits, no trailing
// zeros (85.33, 85.3, 85). An empty (null) value gives an empty text.
QString markText(const QVariant& stored);
QString markText(double value);

}  // namespace kelvor
