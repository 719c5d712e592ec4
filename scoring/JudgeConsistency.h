#pragma once

#include <QStringList>
#include <QVector>
#include <optional>

namespace kelvor {

// One judge's mark (a total or one structure item's) for one candidate;
// none when the judge gave nothing (a blank or 0, which the tally leaves out).
using JudgeMark = std::optional<double>;

// A mark that lies further than the threshold from the mean of the other
// judges' marks of the same candidate. `distance` is signed: the mark minus
// that mean.
struct OutlyingMark {
    int judge = 0;  // position in the list of marks
    double distance = 0.0;
};

// The outlying marks of one candidate. A judge is compared only when at
// least one other judge gave a mark; a threshold of 0 or less checks nothing.
QVector<OutlyingMark> outlyingMarks(const QVector<JudgeMark>& marks, double threshold);

// The outlying cells of a candidate's typed marks (one row per judge: the
// total, then the items, as the marks grid holds them): each structure item
// per column, on the candidate's scale (a ten-point candidate is compared at
// a tenth of the threshold), and each judge's total, typed or, with items,
// as the tally will weigh it. `column` 0 is the total, k the k-th item.
struct OutlyingCell {
    int row = 0;
    int column = 0;
    double distance = 0.0;
};
QVector<OutlyingCell> outlyingCells(const QVector<QStringList>& marks, const QVector<int>& itemWeights, double threshold);

// How far a mark lies from the others' mean, as the scorer reads it: the
// absolute distance rounded like a mark ("27.53", never 27.5333333333333).
QString distanceText(double distance);

// One judge's figures over a set of candidates, each candidate's panel mark
// being the trimmed mean of its judges' marks (one highest and one lowest
// dropped when three or more judges marked, as the tally does).
struct JudgeFigures {
    int candidates = 0;                      // candidates the judge marked
    double meanMark = 0.0;                   // mean of the judge's marks
    double meanSignedDifference = 0.0;       // mean of (mark − panel mark): harsher below 0, kinder above
    double meanAbsoluteDifference = 0.0;     // mean of |mark − panel mark|
    double standardDeviation = 0.0;          // of the judge's marks (population)
    std::optional<double> correlation;       // Pearson, judge's marks with the panel marks; none below 2 candidates or without spread
    int droppedHighest = 0;                  // times this judge's mark was the highest one dropped
    int droppedLowest = 0;                   // times it was the lowest one dropped
};

// marks[c][j]: candidate c's mark from judge j (every candidate has one entry
// per judge). The result has one entry per judge. Of tied highest (lowest)
// marks the first judge's is the one dropped, as the tally keeps one value.
QVector<JudgeFigures> judgeFigures(const QVector<QVector<JudgeMark>>& marks);

// The panel mark of one candidate (none when nobody marked).
std::optional<double> panelMark(const QVector<JudgeMark>& marks);

}  // namespace kelvor
