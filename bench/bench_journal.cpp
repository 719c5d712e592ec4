// What one save adds to the journal, in bytes, for the three kinds of save
// an interview day has: a candidate's first save (no marks before), one
// judge's one mark corrected, and every mark typed again. The rows' two
// snapshots are counted as stored (UTF-8).
#include "bench/BenchSubject.h"
#include "scoring/Tally.h"
#include "store/Database.h"
#include "store/Schema.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

using namespace kelvor;

namespace {

enum class SaveKind { First, OneMarkCorrected, AllMarksAgain };

void BM_JournalBytesOfOneSave(benchmark::State& state) {
    const SaveKind kind = SaveKind(state.range(0));
    bench::Subject& s = bench::subjectOf("journal" + std::to_string(state.range(0)), 1000);
    QRandomGenerator marks(99);
    qint64 bytes = 0, rows = 0, saves = 0;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString& record = s.records[(i++ * 7919) % s.records.size()];
        QVector<QStringList> typed = bench::randomMarks(s, marks);
        if (kind == SaveKind::First) {
            // As a candidate stands before the first save: judges' rows without marks, no item rows, no results.
            QString marksCleared = QStringLiteral("面试总分=null");
            for (int k = 1; k <= kStructureMarkColumns; ++k) marksCleared += QStringLiteral(", %1=null").arg(structureMarkColumn(k));
            s.db->exec(QStringLiteral("update 考官打分 set %1 where 考生序号=?").arg(marksCleared), {record});
            s.db->exec(QStringLiteral("delete from 结构得分 where 考生序号=?"), {record});
            s.db->exec(QStringLiteral("update 考生得分 set 最后得分=null, 最高分=null, 最低分=null, 总成绩=null, 结构得分=null, "
                                      "结构总成绩=null where 考生序号=?"),
                       {record});
        } else if (kind == SaveKind::OneMarkCorrected) {
            TallyRequest first{s.code, record, typed, s.weights, 50, 50, std::nullopt};
            first.change = ChangeSource{QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("本机"), QStringLiteral("保存")};
            tallyCandidate(*s.db, first);
            typed[2][3] = QString::number(typed[2][3].toDouble() + 0.5);
        }
        const bench::JournalWeight before = bench::journalWeight(*s.db);
        state.ResumeTiming();
        TallyRequest rq{s.code, record, typed, s.weights, 50, 50, std::nullopt};
        rq.change = ChangeSource{QStringLiteral("2026-12-14 10:00:01"), QStringLiteral("本机"), QStringLiteral("保存")};
        benchmark::DoNotOptimize(tallyCandidate(*s.db, rq));
        state.PauseTiming();
        const bench::JournalWeight after = bench::journalWeight(*s.db);
        bytes += after.bytes - before.bytes;
        rows += after.rows - before.rows;
        ++saves;
        if (qEnvironmentVariableIsSet("BENCH_DEBUG")) {
            Statement last = s.db->prepare(QStringLiteral("select 修改前, 修改后 from 修改记录 order by rowid desc limit 1"));
            if (last.next()) qWarning("before: %s\nafter: %s", qPrintable(last.text(0)), qPrintable(last.text(1)));
        }
        state.ResumeTiming();
    }
    state.counters["journal_bytes_per_save"] = double(bytes) / double(std::max<qint64>(saves, 1));
    state.counters["journal_rows_per_save"] = double(rows) / double(std::max<qint64>(saves, 1));
}

}  // namespace

// 0: a first save, 1: one mark corrected, 2: every mark typed again.
BENCHMARK(BM_JournalBytesOfOneSave)->Arg(0)->Arg(1)->Arg(2)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
