/*
 * Measures how far a panel's judges agree, from a table with one row per candidate and one column
 * per judge. subjectReliability reads the marks, keeps the candidates with a full set and hands
 * the table to panelReliability, which does the statistics without touching the database. There
 * the variance is split into candidates, judges and residual for the ICC and its interval; then
 * each judge's column is ranked for Kendall's W. Too small a table gives nullopt.
 */
#include "scoring/PanelReliability.h"

#include "store/Database.h"

#include <QHash>
#include <QMap>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kelvor {

namespace {

constexpr double kAlpha = 0.05;

// Infinite where the degrees of freedom are too few for a finite quantile.
double upperQuantile(double df1, double df2) {
    // Written as !(x > 0) so that NaN is caught too, since comparing NaN with > is false.
    if (!(df1 > 0) || !(df2 > 0) || !std::isfinite(df1) || !std::isfinite(df2))
        return std::numeric_limits<double>::infinity();
    try {
        return boost::math::quantile(boost::math::fisher_f(df1, df2), 1 - kAlpha / 2);
    } catch (const std::exception&) {  // Boost's overflow and domain errors
        return std::numeric_limits<double>::infinity();
    }
}

// Ranks of one judge's marks, ties given their mean rank; adds the judge's
// tie term (the sum of t³ − t over groups of t equal marks).
QVector<double> ranksOf(const QVector<double>& values, double* tieTerm) {
    const int n = int(values.size());
    QVector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[a] < values[b]; });
    QVector<double> ranks(n);
    for (int i = 0; i < n;) {
        int j = i;
        while (j + 1 < n && values[order[j + 1]] == values[order[i]]) ++j;
        // Positions count from 0, hence the + 1. Marks 80, 75, 80 sort to 75, 80, 80: the 75 gets
        // rank 1, both 80s get (1 + 2) / 2 + 1 = 2.5, and the pair adds 8 − 2 = 6 to the tie term.
        const double mean = (i + j) / 2.0 + 1;
        for (int t = i; t <= j; ++t) ranks[order[t]] = mean;
        const double size = j - i + 1;
        *tieTerm += size * size * size - size;
        i = j + 1;
    }
    return ranks;
}

}  // namespace

QString iccBand(double icc) {
    if (icc < 0.5) return QStringLiteral("差");
    if (icc < 0.75) return QStringLiteral("中等");
    if (icc <= 0.9) return QStringLiteral("良好");
    return QStringLiteral("优秀");
}

std::optional<PanelReliability> panelReliability(const QVector<QVector<double>>& marks) {
    const int n = int(marks.size());
    const int k = n > 0 ? int(marks.first().size()) : 0;
    // Keeps the divisors n − 1 and k − 1 below above zero.
    if (n < 3 || k < 2) return std::nullopt;
    for (const QVector<double>& row : marks)
        if (row.size() != k) return std::nullopt;

    double grand = 0;
    QVector<double> rowMeans(n, 0), columnMeans(k, 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < k; ++j) {
            grand += marks[i][j];
            rowMeans[i] += marks[i][j] / k;
            columnMeans[j] += marks[i][j] / n;
        }
    grand /= n * k;
    double rows = 0, columns = 0, total = 0;
    for (int i = 0; i < n; ++i) rows += k * (rowMeans[i] - grand) * (rowMeans[i] - grand);
    for (int j = 0; j < k; ++j) columns += n * (columnMeans[j] - grand) * (columnMeans[j] - grand);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < k; ++j) total += (marks[i][j] - grand) * (marks[i][j] - grand);
    const double msr = rows / (n - 1);
    const double msc = columns / (k - 1);
    // Rounding can take the difference a hair below 0, which a mean square cannot be.
    const double mse = std::max(0.0, total - rows - columns) / ((n - 1) * (k - 1));

    PanelReliability r;
    r.candidates = n;
    r.judges = k;
    if (total <= 1e-12 * std::max(1.0, grand * grand)) {
        // Not a mark differs: there is no variance to share out.
        r.iccDefined = false;
    } else if (mse <= 1e-12 * std::max(1.0, msr)) {
        // The judges agree exactly, candidate by candidate: agreement is complete.
        r.single = r.average = {1, 1, 1};
    } else {
        // Marks (80, 82), (85, 85), (90, 94) give msr 62, msc 6 and mse 2, so icc = 60 / (62 + 2 +
        // 8/3) = 0.9 and iccK = 60 / (62 + 4/3), about 0.947.
        const double icc = (msr - mse) / (msr + (k - 1) * mse + k * (msc - mse) / n);
        const double iccK = (msr - mse) / (msr + (msc - mse) / n);
        // Shrout and Fleiss's interval, with Satterthwaite's degrees of freedom.
        const double fj = msc / mse;
        const double a = n * (1 + (k - 1) * icc) - k * icc;
        const double v = (k - 1) * (n - 1) * std::pow(k * icc * fj + a, 2) /
                         ((n - 1) * k * k * icc * icc * fj * fj + a * a);
        const double fUpper = upperQuantile(n - 1, v);
        // With the degrees of freedom swapped, the upper quantile is the reciprocal of the lower
        // one, which the upper bound needs.
        const double fLower = upperQuantile(v, n - 1);
        const double spread = k * msc + (k * n - k - n) * mse;
        // A very poor panel's degrees of freedom come near 0 and a quantile
        // becomes infinite: the bounds then take their limits, never NaN.
        const double lower = std::isfinite(fUpper) ? n * (msr - fUpper * mse) / (fUpper * spread + n * msr)
                             : spread > 0          ? -n * mse / spread
                                                   : -1.0;
        const double upper = std::isfinite(fLower) ? n * (fLower * msr - mse) / (spread + n * fLower * msr) : 1.0;
        r.single = {icc, lower, upper};
        // The bounds for the panel's mean are stepped up from the single judge's by Spearman and
        // Brown's formula: with two judges, 0.5 becomes 1 / 1.5, about 0.667.
        r.average = {iccK, lower * k / (1 + lower * (k - 1)), upper * k / (1 + upper * (k - 1))};
    }

    // Kendall's W: each judge ranks the candidates.
    QVector<double> rankSums(n, 0);
    double ties = 0;
    for (int j = 0; j < k; ++j) {
        QVector<double> column(n);
        for (int i = 0; i < n; ++i) column[i] = marks[i][j];
        const QVector<double> ranks = ranksOf(column, &ties);
        for (int i = 0; i < n; ++i) rankSums[i] += ranks[i];
    }
    // Mean ranks keep each judge's rank total at n(n + 1) / 2, ties or not, so this is the average
    // rank sum.
    const double meanSum = k * (n + 1) / 2.0;
    double s = 0;
    for (double sum : rankSums) s += (sum - meanSum) * (sum - meanSum);
    // Two judges ranking three candidates alike give sums 2, 4, 6, so s = 8 and W = 96 / 96 = 1.
    // If each judge ties all the candidates, the tie terms cancel the rest and this is 0.
    const double denominator = double(k) * k * (double(n) * n * n - n) - k * ties;
    r.kendallDefined = denominator > 1e-9;
    r.kendallW = r.kendallDefined ? 12 * s / denominator : 0.0;
    r.degreesOfFreedom = n - 1;
    r.chiSquare = k * (n - 1) * r.kendallW;
    r.pValue = boost::math::cdf(boost::math::complement(boost::math::chi_squared(n - 1), r.chiSquare));
    return r;
}

// A null room and an empty one become the same entry, which subjectReliability accepts as its
// room.
QStringList subjectRooms(Database& db, const QString& code, const QString& subject) {
    Statement st = db.prepare(QStringLiteral("select distinct coalesce(考场, '') from 评委考生 where 面试代号=? and "
                                             "类别='考生' and 考试科目=? order by 1"));
    st.bind({code, subject});
    QStringList rooms;
    while (st.next()) rooms << st.text(0);
    return rooms;
}

std::optional<PanelReliability> subjectReliability(Database& db, const QString& code, const QString& subject,
                                                   const std::optional<QString>& room) {
    const int judges = int(db.scalar(QStringLiteral("select count(*) from 评委考生 where 面试代号=? and 类别='评委'"), {code})
                               .toLongLong());
    Statement st = db.prepare(QStringLiteral(
        "select m.考生序号, m.评委序号, m.面试总分 from 考官打分 m join 评委考生 k on k.面试代号=m.面试代号 "
        "and k.自动编号=m.考生序号 where m.面试代号=? and k.类别='考生' and k.考试科目=? and m.面试总分>0 "
        "and (?=0 or coalesce(k.考场, '')=?) order by m.考生序号, m.评委序号"));
    // The 1 or 0 switches the room filter on or off, so that an empty room differs from no room
    // given.
    st.bind({code, subject, room ? 1 : 0, room.value_or(QString())});
    // The inner map sorts by judge number, which gives the rows of the table a common column
    // order.
    QMap<QString, QMap<qint64, double>> byCandidate;
    while (st.next()) byCandidate[st.text(0)].insert(st.integer(1), st.real(2));
    QVector<QVector<double>> complete;
    // A total of 0 was left out by the query, so it counts as a missing mark: with five judges, a
    // candidate with four totals above 0 is dropped.
    for (const QMap<qint64, double>& marks : byCandidate)
        if (judges >= 2 && marks.size() == judges) complete << marks.values().toVector();
    return panelReliability(complete);
}

}  // namespace kelvor
