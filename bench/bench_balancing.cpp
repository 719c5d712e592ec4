// One save in a subject of 1,000 candidates interviewed in three rooms,
// journalled as on the day: with the subject balanced (every room's average,
// R and the coefficients computed again, every candidate whose result moves
// rewritten and journalled, the subject ranked whole), beside the same save
// with balancing off (the ranks moved from the old value to the new). And
// the first balancing of the whole subject, by hand from the results grid.
#include "bench/BenchSubject.h"
#include "bench/Median.h"
#include "scoring/SecondAveraging.h"
#include "scoring/Tally.h"
#include "store/Database.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <vector>
#include <benchmark/benchmark.h>

using namespace kelvor;

using bench::Subject;
using bench::subjectOf;

namespace {

ChangeSource change() { return {QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("本机"), QStringLiteral("保存")}; }

Subject& inThreeRooms(const std::string& name) {
    Subject& s = subjectOf(name, int(1000));
    s.db->exec(QStringLiteral("update 评委考生 set 考场='考场' || (cast(substr(自动编号, -4) as integer) % 3) "
                              "where 面试代号=? and 类别='考生'"),
               {s.code});
    return s;
}

// The journal each save wrote, on average: its rows and their bytes.
void countJournal(benchmark::State& state, Subject& s, const bench::JournalWeight& before) {
    const bench::JournalWeight after = bench::journalWeight(*s.db);
    const double saves = double(std::max<qint64>(1, state.iterations()));
    state.counters["journal_rows_per_save"] = double(after.rows - before.rows) / saves;
    state.counters["journal_bytes_per_save"] = double(after.bytes - before.bytes) / saves;
}

void saveOne(Subject& s, QRandomGenerator& marks, int i) {
    const QString& record = s.records[(i * 7919) % s.records.size()];
    TallyRequest rq{s.code, record, bench::randomMarks(s, marks), s.weights, 50, 50, std::nullopt};
    rq.change = change();
    benchmark::DoNotOptimize(tallyCandidate(*s.db, rq));
}

void BM_SaveInBalancedSubject(benchmark::State& state) {
    static Subject& s = []() -> Subject& {
        Subject& rooms = inThreeRooms("balanced");
        setBalancingSettings(*rooms.db, rooms.code, {true, kDefaultMinRoomSize}, change());
        return rooms;
    }();
    QRandomGenerator marks(1234);
    int i = 0;
    const bench::JournalWeight before = bench::journalWeight(*s.db);
    for (auto _ : state) saveOne(s, marks, i++);
    countJournal(state, s, before);
    state.counters["rooms"] = storedBalance(*s.db, s.code, QStringLiteral("甲"))->includedRooms();
}

void BM_SaveWithBalancingOff(benchmark::State& state) {
    static Subject& s = inThreeRooms("unbalanced");
    QRandomGenerator marks(1234);
    int i = 0;
    const bench::JournalWeight before = bench::journalWeight(*s.db);
    for (auto _ : state) saveOne(s, marks, i++);
    countJournal(state, s, before);
}

// The two saves in interleaved pairs (one in each subject, the same marks):
// the median of each pair's ratio stays steady when other jobs load the machine.
void BM_BalancedBesideUnbalanced(benchmark::State& state) {
    static Subject& balanced = []() -> Subject& {
        Subject& rooms = inThreeRooms("paired balanced");
        setBalancingSettings(*rooms.db, rooms.code, {true, kDefaultMinRoomSize}, change());
        return rooms;
    }();
    static Subject& unbalanced = inThreeRooms("paired unbalanced");
    QRandomGenerator a(99), b(99);
    bench::Pairs pairs;
    int i = 0;
    auto timed = [](Subject& s, QRandomGenerator& marks, int n) {
        QElapsedTimer t;
        t.start();
        saveOne(s, marks, n);
        return t.nsecsElapsed() / 1e6;
    };
    for (auto _ : state) {
        const double floor = timed(unbalanced, b, i), time = timed(balanced, a, i);
        ++i;
        pairs.add(state, time, floor);
    }
    pairs.report(state, "balanced_ms", "unbalanced_ms");
}

void BM_FirstBalancing(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Subject& s = inThreeRooms("first" + std::to_string(state.iterations()));
        s.db->exec(QStringLiteral("update 面试名称 set 二次平均=1 where 面试代号=?"), {s.code});
        state.ResumeTiming();
        benchmark::DoNotOptimize(balanceSubject(*s.db, change(), s.code, QStringLiteral("甲"), {}));
    }
}

}  // namespace

BENCHMARK(BM_SaveInBalancedSubject)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK(BM_SaveWithBalancingOff)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK(BM_BalancedBesideUnbalanced)->Unit(benchmark::kMillisecond)->Iterations(60)->UseManualTime();
BENCHMARK(BM_FirstBalancing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
