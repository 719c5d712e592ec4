// One save in a subject of N candidates (7 judges, 6 items): the full tally
// with its four rankings, beside the floor of one raw transaction writing the
// same judge, item and results rows (and every rank that changes) with the
// same durability settings. Wall-clock time, as the scorer waits (each save
// waits on the disk); both run the same candidates with the same marks in
// the same number of saves.
#include "bench/BenchSubject.h"
#include "store/Database.h"
#include "scoring/Marks.h"
#include "scoring/Ranking.h"
#include "scoring/Tally.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

using namespace kelvor;

using bench::Subject;
using bench::subjectOf;

namespace {

constexpr int kSaves = 60;

void BM_TallySave(benchmark::State& state) {
    Subject& s = subjectOf("tally", int(state.range(0)));
    QRandomGenerator marks(1234);
    int i = 0;
    for (auto _ : state) {
        const QString& record = s.records[(i++ * 7919) % s.records.size()];
        TallyRequest rq{s.code, record, bench::randomMarks(s, marks), s.weights, 50, 50, std::nullopt};
        benchmark::DoNotOptimize(tallyCandidate(*s.db, rq));
    }
}

// Every row a save writes, as values: read back after a tally.
struct WrittenRows {
    QVector<QVector<QVariant>> judges;  // 面试总分, 结构1..6, then 自动编号
    QVector<QVector<QVariant>> items;   // 最后得分, 最高分, 最低分, 评委1..7
    QVector<QVariant> results;          // 笔试得分 .. 结构总排名 of the saved candidate
    QVector<QVector<QVariant>> ranks;   // 排名, 总排名, 结构排名, 结构总排名, then 编号
};

QVector<QVector<QVariant>> readRows(Database& db, const QString& sql, std::initializer_list<QVariant> values) {
    Statement st = db.prepare(sql);
    st.bind(values);
    QVector<QVector<QVariant>> rows;
    while (st.next()) {
        QVector<QVariant> row;
        for (int c = 0; c < st.columnCount(); ++c) row << st.value(c);
        rows << row;
    }
    return rows;
}

QVector<QVector<QVariant>> subjectRanks(Subject& s) {
    return readRows(*s.db,
                    QStringLiteral("select 排名, 总排名, 结构排名, 结构总排名, 编号 from 考生得分 where 面试代号=? order by 编号"),
                    {s.code});
}

// Runs the tally on the side and rolls it back, to learn exactly what it writes.
WrittenRows rowsOfSave(Subject& s, const QString& record, const QVector<QStringList>& marks) {
    WrittenRows w;
    const auto before = subjectRanks(s);
    Transaction probe(*s.db);
    tallyWithinTransaction(*s.db, {s.code, record, marks, s.weights, 50, 50, std::nullopt});
    w.judges = readRows(*s.db,
                        QStringLiteral("select 面试总分, 结构1, 结构2, 结构3, 结构4, 结构5, 结构6, 自动编号 from 考官打分 "
                                       "where 面试代号=? and 考生序号=? order by 评委序号"),
                        {s.code, record});
    w.items = readRows(*s.db,
                       QStringLiteral("select 最后得分, 最高分, 最低分, 评委1, 评委2, 评委3, 评委4, 评委5, 评委6, 评委7 "
                                      "from 结构得分 where 面试代号=? and 考生序号=? order by 自动编号"),
                       {s.code, record});
    w.results = readRows(*s.db,
                         QStringLiteral("select 笔试得分, 最后得分, 最高分, 最低分, 总成绩, 结构得分, 结构总成绩 from 考生得分 "
                                        "where 面试代号=? and 考生序号=?"),
                         {s.code, record})
                    .value(0);
    const auto after = subjectRanks(s);
    for (int r = 0; r < after.size(); ++r)
        if (after[r] != before[r]) w.ranks << after[r];
    return w;
}

// The floor: one raw transaction writing exactly the rows and values a save
// writes (the judge rows, the item rows, the results row and every rank that
// changes), with prepared statements and nothing read. What to write is
// learnt outside the timed part.
void BM_RawFloor(benchmark::State& state) {
    Subject& s = subjectOf("floor", int(state.range(0)));
    QRandomGenerator marks(1234);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString& record = s.records[(i++ * 7919) % s.records.size()];
        const WrittenRows w = rowsOfSave(s, record, bench::randomMarks(s, marks));
        state.ResumeTiming();

        Transaction tx(*s.db);
        Statement judge = s.db->prepare(QStringLiteral(
            "update 考官打分 set 面试总分=?, 结构1=?, 结构2=?, 结构3=?, 结构4=?, 结构5=?, 结构6=? where 自动编号=?"));
        for (const auto& row : w.judges) {
            for (int c = 0; c < row.size(); ++c) judge.bindAt(c + 1, row[c]);
            judge.run();
        }
        s.db->exec(QStringLiteral("delete from 结构得分 where 面试代号=? and 考生序号=?"), {s.code, record});
        Statement item = s.db->prepare(QStringLiteral(
            "insert into 结构得分 (面试代号, 考生序号, 最后得分, 最高分, 最低分, 评委1, 评委2, 评委3, 评委4, 评委5, "
            "评委6, 评委7) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const auto& row : w.items) {
            item.bindAt(1, s.code).bindAt(2, record);
            for (int c = 0; c < row.size(); ++c) item.bindAt(c + 3, row[c]);
            item.run();
        }
        Statement results = s.db->prepare(QStringLiteral(
            "update 考生得分 set 笔试得分=?, 最后得分=?, 最高分=?, 最低分=?, 总成绩=?, 结构得分=?, 结构总成绩=? "
            "where 面试代号=? and 考生序号=?"));
        for (int c = 0; c < w.results.size(); ++c) results.bindAt(c + 1, w.results[c]);
        results.bindAt(8, s.code).bindAt(9, record);
        results.run();
        Statement rank = s.db->prepare(
            QStringLiteral("update 考生得分 set 排名=?, 总排名=?, 结构排名=?, 结构总排名=? where 编号=?"));
        for (const auto& row : w.ranks) {
            for (int c = 0; c < row.size(); ++c) rank.bindAt(c + 1, row[c]);
            rank.run();
        }
        tx.commit();
    }
}

}  // namespace

BENCHMARK(BM_RawFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(kSaves)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TallySave)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(kSaves)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
