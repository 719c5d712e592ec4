/*
 * Compares judges' marks of the same candidate in two ways. The outlier functions measure each
 * mark against the mean of the other judges, for one list of marks or for a whole grid of typed
 * cells. The panel functions reduce each candidate to a trimmed mean and then gather, per judge,
 * how that judge's marks relate to it. Missing marks are carried as empty optionals and enter
 * neither sums nor counts.
 */
#include "scoring/JudgeConsistency.h"

#include "scoring/Marks.h"
#include "scoring/Tally.h"

#include <cmath>

namespace kelvor {

QVector<OutlyingMark> outlyingMarks(const QVector<JudgeMark>& marks, double threshold) {
    QVector<OutlyingMark> out;
    if (threshold <= 0) return out;
    double sum = 0;
    int count = 0;
    for (const JudgeMark& m : marks)
        if (m) {
            sum += *m;
            ++count;
        }
    for (int j = 0; j < marks.size(); ++j) {
        if (!marks[j] || count < 2) continue;
        // The judge's own mark is taken out of the sum, so it cannot pull the mean towards itself.
        // With 80, 82 and 95 and a threshold of 10, the 95 lies 14 above the others' 81 and is
        // reported; the 80 lies 8.5 below 88.5 and is not.
        const double othersMean = (sum - *marks[j]) / (count - 1);
        const double distance = *marks[j] - othersMean;
        // Marks carry two decimals: compare at that precision, so 10.00 away is not "further than 10".
        if (std::round(std::abs(distance) * 100) > std::round(threshold * 100)) out.push_back({j, distance});
    }
    return out;
}

QVector<OutlyingCell> outlyingCells(const QVector<QStringList>& marks, const QVector<int>& itemWeights,
                                    double threshold) {
    QVector<OutlyingCell> out;
    if (threshold <= 0) return out;
    const int items = int(itemWeights.size());
    // A blank, unreadable, zero or negative cell, or one past the end of a short row, counts as no
    // mark.
    auto markAt = [&](int row, int column) -> JudgeMark {
        bool ok = false;
        const double v = readMark(marks[row].value(column), &ok);
        return ok && v > 0 ? JudgeMark(v) : JudgeMark();
    };
    QVector<JudgeMark> totals(marks.size());
    if (items == 0) {
        // Only without items does the typed total in column 0 count; with items it is worked out
        // from them.
        for (int r = 0; r < marks.size(); ++r) totals[r] = markAt(r, 0);
    } else {
        const int factor = markScaleFactor(marks, items);
        for (int k = 1; k <= items; ++k) {
            QVector<JudgeMark> column(marks.size());
            for (int r = 0; r < marks.size(); ++r) column[r] = markAt(r, k);
            // Item marks stay on their own scale, so the threshold is scaled down instead: with a
            // factor of 10, a threshold of 10 becomes 1.
            for (const OutlyingMark& m : outlyingMarks(column, threshold / factor)) out.push_back({m.judge, k, m.distance});
        }
        // The total the tally will store: the weighted items on the hundred-point scale.
        for (int r = 0; r < marks.size(); ++r) {
            double total = 0;
            bool any = false;
            for (int k = 1; k <= items; ++k)
                if (const JudgeMark m = markAt(r, k)) {
                    // Weights start at 0 while item columns start at 1. Marks 8 and 9 with weights
                    // 40 and 60 and a factor of 10 give 32 + 54 = 86.
                    total += itemWeights[k - 1] * *m * factor / 100.0;
                    any = true;
                }
            // A judge without any item mark keeps an empty total and is not compared as if it were
            // 0.
            if (any) totals[r] = total;
        }
    }
    for (const OutlyingMark& m : outlyingMarks(totals, threshold)) out.push_back({m.judge, 0, m.distance});
    return out;
}

namespace {

struct Trim {
    std::optional<double> panel;
    int highest = -1;  // the judge whose mark is dropped as highest, or -1
    int lowest = -1;
};

Trim trim(const QVector<JudgeMark>& marks) {
    Trim t;
    double sum = 0;
    int count = 0;
    for (int j = 0; j < marks.size(); ++j) {
        if (!marks[j]) continue;
        sum += *marks[j];
        ++count;
        // The strict comparisons keep the first judge among ties.
        if (t.highest < 0 || *marks[j] > *marks[t.highest]) t.highest = j;
        if (t.lowest < 0 || *marks[j] < *marks[t.lowest]) t.lowest = j;
    }
    if (count == 0) return {};
    if (count <= 2) {
        t.panel = sum / count;
        t.highest = t.lowest = -1;  // nothing is dropped
        return t;
    }
    // Three or more marks here, so the divisor is at least 1: 70, 80, 85 and 90 give (325 - 90 -
    // 70) / 2 = 82.5. When all marks are equal both positions name the same judge, and taking that
    // value off twice is still right.
    t.panel = (sum - *marks[t.highest] - *marks[t.lowest]) / (count - 2);
    return t;
}

}  // namespace

std::optional<double> panelMark(const QVector<JudgeMark>& marks) { return trim(marks).panel; }

QVector<JudgeFigures> judgeFigures(const QVector<QVector<JudgeMark>>& marks) {
    int judges = 0;
    for (const auto& candidate : marks) judges = std::max(judges, int(candidate.size()));
    QVector<JudgeFigures> figures(judges);
    QVector<QVector<std::pair<double, double>>> pairs(judges);  // (judge's mark, panel mark)
    for (const auto& candidate : marks) {
        const Trim t = trim(candidate);
        if (!t.panel) continue;
        if (t.highest >= 0) ++figures[t.highest].droppedHighest;
        if (t.lowest >= 0) ++figures[t.lowest].droppedLowest;
        // A dropped mark is still paired with the panel mark, so the trimming does not hide a
        // judge's extreme marks from the figures.
        for (int j = 0; j < candidate.size(); ++j)
            if (candidate[j]) pairs[j].push_back({*candidate[j], *t.panel});
    }
    for (int j = 0; j < judges; ++j) {
        JudgeFigures& f = figures[j];
        const auto& p = pairs[j];
        f.candidates = int(p.size());
        // A judge who marked nobody keeps zeros and no correlation, and the divisions below are
        // not reached.
        if (p.isEmpty()) continue;
        double sumMark = 0, sumPanel = 0, signedSum = 0, absSum = 0;
        for (const auto& [mark, panel] : p) {
            sumMark += mark;
            sumPanel += panel;
            signedSum += mark - panel;
            absSum += std::abs(mark - panel);
        }
        const double n = double(p.size());
        f.meanMark = sumMark / n;
        f.meanSignedDifference = signedSum / n;
        f.meanAbsoluteDifference = absSum / n;
        const double meanPanel = sumPanel / n;
        double varMark = 0, varPanel = 0, covariance = 0;
        for (const auto& [mark, panel] : p) {
            varMark += (mark - f.meanMark) * (mark - f.meanMark);
            varPanel += (panel - meanPanel) * (panel - meanPanel);
            covariance += (mark - f.meanMark) * (panel - meanPanel);
        }
        f.standardDeviation = std::sqrt(varMark / n);
        // The three sums are not divided by n, as it cancels out here. Marks 80 and 90 against
        // panel marks 82 and 86 give 20 / sqrt(50 * 8) = 1. Without spread on either side the
        // divisor would be 0.
        if (p.size() >= 2 && varMark > 0 && varPanel > 0) f.correlation = covariance / std::sqrt(varMark * varPanel);
    }
    return figures;
}

// The sign is lost here, so a caller that needs above or below must take it from the distance
// itself.
QString distanceText(double distance) { return markText(roundMark(std::abs(distance))); }

}  // namespace kelvor
