#include "scoring/Ranking.h"

#include "store/Database.h"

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

}  // namespace kelvor
