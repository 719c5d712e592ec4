// One save in a subject of N candidates (7 judges, 6 items): the full tally
// with its four rankings, beside the floor of one raw transaction writing the
// same judge, item and results rows with the same durability settings.
#include "core/Clock.h"
#include "core/Database.h"
#include "core/ScoreFile.h"
#include "core/Schema.h"
#include "core/Tally.h"
#include "tools/DemoData.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace kelvor;

namespace {

constexpr int kJudges = 7;
constexpr int kItems = 6;
const QString kKey = QStringLiteral("bench-key");

struct Subject {
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    QString code;
    QStringList records;
    QVector<int> weights{20, 20, 15, 15, 15, 15};
    QRandomGenerator random{42};
};

QVector<QStringList> randomMarks(QRandomGenerator& random) {
    QVector<QStringList> marks;
    for (int j = 0; j < kJudges; ++j) {
        QStringList row{QString()};
        for (int k = 0; k < kItems; ++k) row << QString::number(5 + random.bounded(50) / 10.0);
        marks << row;
    }
    return marks;
}

// A subject of `size` candidates, every one of them already marked.
Subject& subjectOf(int size) {
    static std::map<int, std::unique_ptr<Subject>> cache;
    auto& slot = cache[size];
    if (slot) return *slot;
    slot = std::make_unique<Subject>();
    Subject& s = *slot;
    const QString path = QDir(s.dir.path()).filePath(kDatabaseFileName);
    createScoreDatabase(path, kKey, QStringLiteral("基准"), QString());
    s.db = openScoreDatabase(path, kKey);
    FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(9, 0)));
    QVector<demo::Item> items;
    for (int k = 0; k < kItems; ++k) items.push_back({QStringLiteral("要素%1").arg(k + 1), s.weights[k]});
    s.code = demo::addInterview(*s.db, clock.now(), QStringLiteral("基准面试"), 50, 50, items);
    demo::addJudges(*s.db, clock, s.code, kJudges);
    QVector<double> written;
    for (int i = 0; i < size; ++i) written << 60 + s.random.bounded(30);
    // Candidate numbers run to 9999 per date: spread large subjects over days.
    for (int done = 0; done < size; done += 5000) {
        clock.set(clock.now().addDays(1));
        s.records += demo::addCandidates(*s.db, clock, s.code, QStringLiteral("甲"), std::min(5000, size - done),
                                         {}, written.mid(done, 5000));
    }
    Transaction tx(*s.db);
    for (const QString& r : s.records) {
        s.db->exec(QStringLiteral("insert into 考官打分 (面试代号, 考生序号, 评委序号) select ?, ?, 序号 from 评委考生 "
                                  "where 面试代号=? and 类别='评委'"),
                   {s.code, r, s.code});
        TallyRequest rq{s.code, r, randomMarks(s.random), s.weights, 50, 50, std::nullopt};
        tallyWithinTransaction(*s.db, rq);
    }
    tx.commit();
    return s;
}

void BM_TallySave(benchmark::State& state) {
    Subject& s = subjectOf(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        const QString& record = s.records[(i++ * 7919) % s.records.size()];
        TallyRequest rq{s.code, record, randomMarks(s.random), s.weights, 50, 50, std::nullopt};
        benchmark::DoNotOptimize(tallyCandidate(*s.db, rq));
    }
}

// The floor: the same rows written in one transaction with prepared statements.
void BM_RawFloor(benchmark::State& state) {
    Subject& s = subjectOf(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        const QString& record = s.records[(i++ * 7919) % s.records.size()];
        const QVector<QStringList> marks = randomMarks(s.random);
        Transaction tx(*s.db);
        Statement judge = s.db->prepare(QStringLiteral(
            "update 考官打分 set 面试总分=?, 结构1=?, 结构2=?, 结构3=?, 结构4=?, 结构5=?, 结构6=? "
            "where 面试代号=? and 考生序号=? and 评委序号=?"));
        for (int j = 0; j < kJudges; ++j) {
            judge.bindAt(1, 80.0);
            for (int k = 0; k < kItems; ++k) judge.bindAt(k + 2, marks[j][k + 1].toDouble());
            judge.bindAt(8, s.code).bindAt(9, record).bindAt(10, j + 1);
            judge.run();
        }
        s.db->exec(QStringLiteral("delete from 结构得分 where 面试代号=? and 考生序号=?"), {s.code, record});
        Statement item = s.db->prepare(QStringLiteral(
            "insert into 结构得分 (面试代号, 考生序号, 最后得分, 最高分, 最低分, 评委1, 评委2, 评委3, 评委4, 评委5, "
            "评委6, 评委7) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int k = 0; k < kItems; ++k) {
            item.bindAt(1, s.code).bindAt(2, record).bindAt(3, 13.5).bindAt(4, 15.0).bindAt(5, 12.0);
            for (int j = 0; j < kJudges; ++j) item.bindAt(6 + j, marks[j][k + 1].toDouble());
            item.run();
        }
        s.db->exec(QStringLiteral("update 考生得分 set 最后得分=?, 最高分=?, 最低分=?, 总成绩=?, 结构得分=?, "
                                  "结构总成绩=? where 面试代号=? and 考生序号=?"),
                   {80.0, 90.0, 70.0, 75.0, 80.0, 75.0, s.code, record});
        tx.commit();
    }
}

}  // namespace

BENCHMARK(BM_RawFloor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TallySave)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
