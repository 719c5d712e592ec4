// The results tab's load of an interview (9 judges) of 1,000 and 10,000
// candidates, and the judges' panel report of the same interview: the one-pass load beside the per-candidate method it replaced
// (one look-up of the marks per candidate through the connection's default
// page cache). Each load starts on a freshly opened connection, as after a
// start of Kelvor; the key derivation of the opening is not timed.
#include "bench/BenchSubject.h"
#include "bench/Median.h"
#include "scoring/ScoreFile.h"
#include "results/PanelReport.h"
#include "results/Results.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace kelvor;

namespace {

constexpr int kJudges = 9;

// The per-candidate method as it was specified: the rows, then for each
// candidate a query text of its own (code and record number written into it).
ResultsTable perCandidateLoad(Database& db, const QString& code, int judges) {
    ResultsTable table;
    Statement rows = db.prepare(QStringLiteral(
        "select distinct r.考试科目, r.序号, r.姓名, s.笔试得分, s.最高分, s.最低分, s.最后得分, s.排名, s.总成绩, s.总排名, "
        "r.自动编号 from 评委考生 r, 考生得分 s where s.考生序号=r.自动编号 and r.面试代号=? and s.面试代号=? "
        "order by r.考试科目, r.序号"));
    rows.bind({code, code});
    while (rows.next()) {
        QVector<QVariant> row;
        for (int c = 0; c < 4; ++c) row << rows.value(c);
        QVector<QVariant> filled(judges, QVariant(kNoMarkPlaceholder));
        Statement marks = db.prepare(
            QStringLiteral("select 面试总分 from 考官打分 where (面试代号=\"%1\") and (考生序号=\"%2\") order by 评委序号")
                .arg(code, rows.text(10)));
        for (int k = 0; marks.next(); ++k)
            if (k < judges) filled[k] = marks.value(0);
        row << filled;
        for (int c = 4; c < 11; ++c) row << rows.value(c);
        table.rows << row;
    }
    return table;
}

template <typename Load>
void loadOnFreshConnection(benchmark::State& state, const char* name, Load load) {
    bench::Subject& s = bench::subjectOf(name, int(state.range(0)), kJudges, {});
    s.db.reset();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Database> db = openScoreDatabase(s.path(), bench::kBenchKey);
        state.ResumeTiming();
        const ResultsTable table = load(*db, s.code);
        if (table.rows.size() != s.records.size()) state.SkipWithError("not every candidate was loaded");
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ResultsLoadPerCandidate(benchmark::State& state) {
    loadOnFreshConnection(state, "load", [](Database& db, const QString& code) { return perCandidateLoad(db, code, kJudges); });
}

void BM_ResultsLoad(benchmark::State& state) {
    loadOnFreshConnection(state, "load",
                          [](Database& db, const QString& code) { return loadResultsTable(db, code, ResultsDisplay::JudgeTotals); });
}

// The floor: the load's own two queries stepped through SQLite's C API,
// every column of every row read as the engine gives it (text as bytes), no
// Qt value made.
ResultsTable queriesThroughCApi(Database& db, const QString& code) {
    ResultsTable table;
    const QByteArray codeBytes = code.toUtf8();
    qint64 sink = 0;
    const QString rowsQuery = resultsRowsQuery(ResultsDisplay::JudgeTotals);
    for (const QString& sql : {resultsMarksQuery(ResultsDisplay::JudgeTotals), rowsQuery}) {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &st, nullptr);
        sqlite3_bind_text(st, 1, codeBytes.constData(), int(codeBytes.size()), SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                sink += sqlite3_column_type(st, c) == SQLITE_TEXT ? sqlite3_column_bytes(st, c)
                                                                  : qint64(sqlite3_column_double(st, c));
            if (sql == rowsQuery) table.rows << QVector<QVariant>();
        }
        sqlite3_finalize(st);
    }
    benchmark::DoNotOptimize(sink);
    return table;
}

void BM_ResultsQueriesThroughCApi(benchmark::State& state) { loadOnFreshConnection(state, "load", queriesThroughCApi); }

// The load and its floor in interleaved pairs, each on a fresh connection:
// the ratio of each pair, its median steady when other jobs load the machine.
void BM_ResultsLoadBesideCApi(benchmark::State& state) {
    bench::Subject& s = bench::subjectOf("load", int(state.range(0)), kJudges, {});
    s.db.reset();
    auto timed = [&s](auto load) {
        std::unique_ptr<Database> db = openScoreDatabase(s.path(), bench::kBenchKey);
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(load(*db, s.code));
        return t.nsecsElapsed() / 1e6;
    };
    bench::Pairs pairs;
    for (auto _ : state) {
        const double floor = timed(queriesThroughCApi);
        const double load = timed([](Database& db, const QString& code) {
            return loadResultsTable(db, code, ResultsDisplay::JudgeTotals);
        });
        pairs.add(state, load, floor);
    }
    pairs.report(state, "load_ms", "floor_ms");
}

// Peak memory of a load of 30,000 candidates (VmHWM growth of this process).
void BM_ResultsLoadPeakMemory(benchmark::State& state) {
    bench::Subject& s = bench::subjectOf("load", int(state.range(0)), kJudges, {});
    s.db.reset();
    for (auto _ : state) {
        std::unique_ptr<Database> db = openScoreDatabase(s.path(), bench::kBenchKey);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));  // the peak starts again from here
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");
        clear.close();
        const qint64 before = bench::memoryKb("VmRSS:");
        const ResultsTable table = loadResultsTable(*db, s.code, ResultsDisplay::JudgeTotals);
        state.counters["peak_growth_MB"] = (bench::memoryKb("VmHWM:") - before) / 1024.0;
        if (table.rows.size() != s.records.size()) state.SkipWithError("not every candidate was loaded");
    }
}

// "评委评分分析" of the same interview, all subjects: the figures of every judge.
void BM_PanelReport(benchmark::State& state) {
    bench::Subject& s = bench::subjectOf("load", int(state.range(0)), kJudges, {});
    s.db.reset();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Database> db = openScoreDatabase(s.path(), bench::kBenchKey);
        state.ResumeTiming();
        const PanelReport report = loadPanelReport(*db, s.code, QString());
        if (report.parts.value(0).figures.value(0).candidates != state.range(0)) state.SkipWithError("candidates missing");
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_PanelReport)->Arg(10000)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsQueriesThroughCApi)->Arg(1000)->Arg(10000)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsLoadBesideCApi)->Arg(1000)->Arg(10000)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsLoadPerCandidate)->Arg(1000)->Arg(10000)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsLoad)->Arg(1000)->Arg(10000)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsLoadPeakMemory)->Arg(30000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
