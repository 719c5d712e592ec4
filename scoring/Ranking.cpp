#include "scoring/Ranking.h"

#include "store/Database.h"

#include <QVector>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kelvor {

namespace {

constexpr int kKinds = 4;

struct Candidate {
    qint64 row = 0;
    std::array<double, kKinds> value{};
    std::array<qint64, kKinds> stored{};  // -1 for an empty rank
    std::array<qint64, kKinds> rank{};
};

void rankWithRewrites(Database& db, const QString& interviewCode, const QString& subject,
                      std::initializer_list<RankKind> kinds, const QHash<qint64, ResultRewrite>& rewrites);

}  // namespace

void rankColumns(Database& db, const QString& interviewCode, const QString& subject,
                 std::initializer_list<RankKind> kinds) {
    rankWithRewrites(db, interviewCode, subject, kinds, {});
}

void rewriteAndRerankSubject(Database& db, const QString& interviewCode, const QString& subject,
                             const QHash<qint64, ResultRewrite>& rewrites) {
    rankWithRewrites(db, interviewCode, subject,
                     {RankKind::Final, RankKind::Total, RankKind::Structure, RankKind::StructureTotal}, rewrites);
}

namespace {

void rankWithRewrites(Database& db, const QString& interviewCode, const QString& subject,
                      std::initializer_list<RankKind> kinds, const QHash<qint64, ResultRewrite>& rewrites) {
    // One read of the subject's results rows serves every ranking.
    Statement select = db.prepare(QStringLiteral(
        "select s.编号, s.最后得分, s.总成绩, s.结构得分, s.结构总成绩, s.排名, s.总排名, s.结构排名, s.结构总排名 "
        "from 考生得分 s where s.面试代号=? and s.考生序号 in "
        "(select 自动编号 from 评委考生 where 面试代号=? and 类别='考生' and 考试科目=?)"));
    select.bind({interviewCode, interviewCode, subject});
    QVector<Candidate> candidates;
    while (select.next()) {
        Candidate c;
        c.row = select.integer(0);
        for (int k = 0; k < kKinds; ++k) {
            c.value[k] = select.real(1 + k);
            c.stored[k] = select.isNull(5 + k) ? -1 : select.integer(5 + k);
            c.rank[k] = c.stored[k];
        }
        if (const auto it = rewrites.constFind(c.row); it != rewrites.cend()) {
            c.value[int(RankKind::Final)] = it->final;
            c.value[int(RankKind::Total)] = it->total;
        }
        candidates.push_back(c);
    }

    QVector<int> order;
    for (RankKind kind : kinds) {
        const int k = int(kind);
        order.clear();
        for (int i = 0; i < candidates.size(); ++i)
            if (candidates[i].value[k] > 0) order.push_back(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return candidates[a].value[k] > candidates[b].value[k]; });
        // Marks are stored as two-decimal values, so equal values are equal
        // marks: they share a rank and the next value takes its position.
        qint64 current = 0;
        for (int pos = 0; pos < order.size(); ++pos) {
            const Candidate& c = candidates[order[pos]];
            if (pos == 0 || c.value[k] != candidates[order[pos - 1]].value[k]) current = pos + 1;
            candidates[order[pos]].rank[k] = current;
        }
    }

    Statement update = db.prepare(
        QStringLiteral("update 考生得分 set 排名=?, 总排名=?, 结构排名=?, 结构总排名=? where 编号=?"));
    // Prepared only when there are results to write (an upgrade ranks files whose tables lack 原始得分).
    std::optional<Statement> rewrite;
    if (!rewrites.isEmpty())
        rewrite.emplace(db.prepare(QStringLiteral(
            "update 考生得分 set 排名=?, 总排名=?, 结构排名=?, 结构总排名=?, 最后得分=?, 原始得分=?, 总成绩=? where 编号=?")));
    for (const Candidate& c : candidates) {
        const auto it = rewrites.constFind(c.row);
        const bool rewritten = it != rewrites.cend();
        if (!rewritten && c.rank == c.stored) continue;
        Statement& st = rewritten ? *rewrite : update;
        for (int k = 0; k < kKinds; ++k) st.bindAt(k + 1, c.rank[k] < 0 ? QVariant() : QVariant(c.rank[k]));
        if (rewritten) {
            st.bindAt(5, it->final);
            st.bindAt(6, it->raw);
            st.bindAt(7, it->total);
        }
        st.bindAt(rewritten ? 8 : 5, c.row);
        st.run();
    }
}

}  // namespace

namespace {

// The value and rank columns of each kind, in RankKind order.
constexpr std::array<const char16_t*, kKinds> kValueColumns{u"最后得分", u"总成绩", u"结构得分", u"结构总成绩"};
constexpr std::array<const char16_t*, kKinds> kRankColumns{u"排名", u"总排名", u"结构排名", u"结构总排名"};

QString valueColumn(int k) { return QString::fromUtf16(kValueColumns[k]); }
QString rankColumn(int k) { return QString::fromUtf16(kRankColumns[k]); }

// The smallest stored value that is ranked: "at least this" is "above 0".
const double kLeastRanked = std::nextafter(0.0, 1.0);

// The one statement that moves every other row of the subject whose rank
// changes: the rows of each kind's range [low, high) move by that kind's step.
// Each row is written once, whichever kinds move it; the OR of four index
// ranges is read as a union of the four indexes.
QString movingStatement() {
    QStringList sets, ranges;
    for (int k = 0; k < kKinds; ++k) {
        const int low = 4 + 3 * k, high = low + 1, step = low + 2;
        const QString inRange = QStringLiteral("%1>=?%2 and %1<?%3").arg(valueColumn(k)).arg(low).arg(high);
        sets << QStringLiteral("%1=%1+(case when %2 then ?%3 else 0 end)").arg(rankColumn(k), inRange).arg(step);
        ranges << QStringLiteral("(面试代号=?1 and 排名科目=?2 and %1)").arg(inRange);
    }
    return QStringLiteral("update 考生得分 set ") + sets.join(QStringLiteral(", ")) +
           QStringLiteral(" where 编号<>?3 and (") + ranges.join(QStringLiteral(" or ")) + QStringLiteral(")");
}

}  // namespace

RankedValues rankedValuesOf(Database& db, qint64 resultsRow) {
    Statement st = db.prepare(QStringLiteral("select 最后得分, 总成绩, 结构得分, 结构总成绩 from 考生得分 where 编号=?"));
    st.bind({resultsRow});
    RankedValues values{};
    if (st.next())
        for (int k = 0; k < kKinds; ++k) values[k] = st.real(k);
    return values;
}

void moveRanks(Database& db, const QString& interviewCode, const QString& subject, qint64 resultsRow,
               const RankedValues& before, const RankedValues& after) {
    // A row of value v (v > 0) has one more value above it when the new value
    // is above v and the old one was not: v in [old, new) moves down a place;
    // with the new value lower, v in [new, old) moves up one. Values at or
    // below 0 are not ranked, on either side.
    Statement move = db.prepare(movingStatement());
    move.bindAt(1, interviewCode).bindAt(2, subject).bindAt(3, resultsRow);
    bool moves = false;
    for (int k = 0; k < kKinds; ++k) {
        const double low = std::max(std::min(before[k], after[k]), kLeastRanked);
        const double high = std::max(before[k], after[k]);
        moves = moves || low < high;
        move.bindAt(4 + 3 * k, low).bindAt(5 + 3 * k, high).bindAt(6 + 3 * k, after[k] > before[k] ? 1 : -1);
    }
    if (moves) move.run();

    // The row's own ranks, where its value is ranked: one more than the
    // count of higher values (an indexed count of the subject's range above).
    QStringList own;
    QVariantList values;
    for (int k = 0; k < kKinds; ++k) {
        if (after[k] <= 0) continue;  // kept as stored, as a whole ranking keeps it
        own << rankColumn(k) + QStringLiteral("=1+(select count(*) from 考生得分 where 面试代号=? and 排名科目=? and ") +
                   valueColumn(k) + QStringLiteral(">?)");
        values << interviewCode << subject << after[k];
    }
    if (own.isEmpty()) return;
    values << resultsRow;
    Statement update =
        db.prepare(QStringLiteral("update 考生得分 set ") + own.join(QStringLiteral(", ")) + QStringLiteral(" where 编号=?"));
    for (int i = 0; i < values.size(); ++i) update.bindAt(i + 1, values[i]);
    update.run();
}

void rerankSubject(Database& db, const QString& interviewCode, const QString& subject) {
    rankColumns(db, interviewCode, subject,
                {RankKind::Final, RankKind::Total, RankKind::Structure, RankKind::StructureTotal});
}

void rerankEverySubject(Database& db) {
    Statement subjects = db.prepare(
        QStringLiteral("select distinct 面试代号, 考试科目 from 评委考生 where 类别='考生' and 考试科目 is not null"));
    QList<QPair<QString, QString>> all;
    while (subjects.next()) all.push_back({subjects.text(0), subjects.text(1)});
    for (const auto& [code, subject] : all) rerankSubject(db, code, subject);
}

}  // namespace kelvor
