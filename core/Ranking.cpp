#include "core/Ranking.h"

#include "core/Database.h"

#include <QVector>
#include <algorithm>
#include <array>

namespace kelvor {

namespace {

constexpr int kKinds = 4;

struct Candidate {
    qint64 row = 0;
    std::array<double, kKinds> value{};
    std::array<qint64, kKinds> stored{};  // -1 for an empty rank
    std::array<qint64, kKinds> rank{};
};

}  // namespace

void rankColumns(Database& db, const QString& interviewCode, const QString& subject,
                 std::initializer_list<RankKind> kinds) {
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
    for (const Candidate& c : candidates) {
        if (c.rank == c.stored) continue;
        for (int k = 0; k < kKinds; ++k)
            update.bindAt(k + 1, c.rank[k] < 0 ? QVariant() : QVariant(c.rank[k]));
        update.bindAt(5, c.row);
        update.run();
    }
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

namespace {

// The value and rank column of each kind (fixed names, never outside input).
constexpr const char16_t* kValueColumn[kKinds] = {u"最后得分", u"总成绩", u"结构得分", u"结构总成绩"};
constexpr const char16_t* kRankColumn[kKinds] = {u"排名", u"总排名", u"结构排名", u"结构总排名"};

// The condition that a results row (named `row`) belongs to the subject's
// candidates, as the full ranking takes them; the subject is its parameter.
QString inSubject(const QString& row) {
    return QStringLiteral("exists (select 1 from 评委考生 r where r.自动编号=%1.考生序号 and r.面试代号=%1.面试代号 "
                          "and r.类别='考生' and r.考试科目=?)")
        .arg(row);
}

}  // namespace

RankedValues rankedValuesOf(Database& db, qint64 resultRow) {
    Statement st = db.prepare(QStringLiteral("select 最后得分, 总成绩, 结构得分, 结构总成绩 from 考生得分 where 编号=?"));
    st.bind({resultRow});
    RankedValues values;
    if (st.next())
        for (int k = 0; k < kKinds; ++k) values.value[k] = st.isNull(k) ? 0.0 : st.real(k);
    return values;
}

void rankAfterChange(Database& db, const QString& code, const QString& subject, qint64 resultRow,
                     const RankedValues& before) {
    const RankedValues after = rankedValuesOf(db, resultRow);
    for (int k = 0; k < kKinds; ++k) {
        const double o = before.value[k], n = after.value[k];
        const bool wasRanked = o > 0, isRanked = n > 0;
        if (o == n || (!wasRanked && !isRanked)) continue;
        const QString value = QString::fromUtf16(kValueColumn[k]);
        const QString rank = QString::fromUtf16(kRankColumn[k]);
        if (isRanked) {
            // Competition ranking: one more than the others above. The nearest
            // value above, its stored rank (which counted this candidate when
            // its old value was higher still) and the others tied with it give that count.
            Statement above = db.prepare(
                QStringLiteral("select s.%1, s.%2 from 考生得分 s where s.面试代号=? and s.%1>? and s.编号<>? and ")
                    .arg(value, rank) +
                inSubject(QStringLiteral("s")) + QStringLiteral(" order by s.%1 limit 1").arg(value));
            above.bind({code, n, resultRow, subject});
            qint64 own = 1;
            if (above.next()) {
                const double neighbour = above.real(0);
                const qint64 neighbourRank = above.integer(1);
                const qint64 tied =
                    db.scalar(QStringLiteral("select count(*) from 考生得分 s where s.面试代号=? and s.%1=? and s.编号<>? and ")
                                      .arg(value) +
                                  inSubject(QStringLiteral("s")),
                              {code, neighbour, resultRow, subject})
                        .toLongLong();
                own = neighbourRank - (wasRanked && o > neighbour ? 1 : 0) + tied;
            }
            db.exec(QStringLiteral("update 考生得分 set %1=? where 编号=?").arg(rank), {own, resultRow});
        }
        // The others whose value lies between the old and the new one move by one place.
        const bool up = isRanked && (!wasRanked || n > o);
        const double from = up ? (wasRanked ? o : 0.0) : (isRanked ? n : 0.0);
        const double to = up ? n : o;
        const bool fromOpen = up ? !wasRanked : !isRanked;  // from 0 the range starts above it
        db.exec(QStringLiteral("update 考生得分 set %1=%1%2 where 面试代号=? and %3%4? and %3<? and 编号<>? and ")
                        .arg(rank, up ? QStringLiteral("+1") : QStringLiteral("-1"), value,
                             fromOpen ? QStringLiteral(">") : QStringLiteral(">=")) +
                    inSubject(QStringLiteral("考生得分")),
                {code, from, to, resultRow, subject});
    }
}

}  // namespace kelvor
