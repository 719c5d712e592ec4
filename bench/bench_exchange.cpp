// One subject of 2,000 candidates (7 judges, 6 items) carried from one room
// to another: the export to a password-protected archive, then its
// unpacking and import into a room that has never seen the interview. The
// floor copies the same rows straight from one SQLCipher file into the
// other (ATTACH, INSERT…SELECT, one transaction). Wall-clock time; the
// receiving file is a fresh copy for every run, made outside the timing.
#include "bench/BenchSubject.h"
#include "store/Database.h"
#include "scoring/Journal.h"
#include "scoring/ScoreFile.h"
#include "exchange/InterviewExchange.h"
#include "exchange/TableFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QProcess>
#include <cstdio>

using namespace kelvor;

namespace {

constexpr int kCandidates = 2000;
const QString kArchivePassword = QStringLiteral("bench-archive");

// An empty room: a new Data.mdb, copied for each run.
QString emptyRoom(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("empty.mdb"));
    if (!QFile::exists(path)) createScoreDatabase(path, bench::kBenchKey, QStringLiteral("基准"), QString());
    return path;
}

QString freshCopy(const QString& from, const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("room.mdb"));
    QFile::remove(path);
    QFile::copy(from, path);
    return path;
}

void BM_ExchangeExportImport(benchmark::State& state) {
    bench::Subject& s = bench::subjectOf("exchange", kCandidates);
    QTemporaryDir work;
    const QString empty = emptyRoom(work.path());
    const QString archive = QDir(work.path()).filePath(QStringLiteral("甲.zip"));
    const ChangeSource change{QStringLiteral("2026-12-13 09:00:00"), QStringLiteral("本机"), QStringLiteral("导入数据")};
    double exportMs = 0, unpackMs = 0, importMs = 0;  // where the time goes
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Database> room = openScoreDatabase(freshCopy(empty, work.path()), bench::kBenchKey);
        QFile::remove(archive);
        state.ResumeTiming();
        QElapsedTimer phase;
        phase.start();
        FillExportList(*s.db, s.code, QStringLiteral("甲"));
        ExportInterviewData(*s.db, s.code, QStringLiteral("甲"), archive, QDir(work.path()).filePath(QStringLiteral("导出")),
                            work.path(), kArchivePassword);
        exportMs += phase.restart();
        const QString unpacked = QDir(work.path()).filePath(QStringLiteral("导入"));
        LoadImportArchive(*room, archive, unpacked, work.path(), kArchivePassword);
        unpackMs += phase.restart();
        ImportInterviewData(*room, unpacked, ImportKind::ClearFirst, change);
        importMs += phase.restart();
        state.PauseTiming();
        if (room->scalar(QStringLiteral("select count(*) from 考生得分")).toInt() != kCandidates)
            state.SkipWithError("not every candidate arrived");
        room.reset();
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["export_ms"] = exportMs / runs;
    state.counters["unpack_ms"] = unpackMs / runs;
    state.counters["import_ms"] = importMs / runs;
}

void BM_ExchangeRawCopy(benchmark::State& state) {
    bench::Subject& s = bench::subjectOf("exchange", kCandidates);
    QTemporaryDir work;
    const QString empty = emptyRoom(work.path());
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = freshCopy(empty, work.path());
        state.ResumeTiming();
        // The target's page size is set before the attach reads its schema.
        s.db->exec(QStringLiteral("pragma cipher_default_page_size=%1").arg(filePageSize(target)));
        s.db->exec(QStringLiteral("attach database ? as room key ?"), {target, bench::kBenchKey});
        s.db->exec(QStringLiteral("pragma cipher_default_page_size=%1").arg(kSmallPageSize));
        {
            Transaction tx(*s.db);
            s.db->exec(QStringLiteral("insert into room.面试名称 select * from main.面试名称 where 面试代号=?"), {s.code});
            s.db->exec(QStringLiteral("insert into room.结构字段 select * from main.结构字段 where 面试代号=?"), {s.code});
            s.db->exec(QStringLiteral("insert into room.评委考生 select * from main.评委考生 where 面试代号=?"), {s.code});
            for (const char* table : {"考官打分", "考生得分", "结构得分"})
                s.db->exec(QStringLiteral("insert into room.%1 select * from main.%1 where 面试代号=?").arg(QString::fromUtf8(table)),
                           {s.code});
            tx.commit();
        }
        s.db->exec(QStringLiteral("detach database room"));
    }
}

// A hostile table file: a valid marks table of nulls, `megabytes` long, read
// (every row visited, as an import does) by a fresh process of this bench,
// whose peak memory beyond what it held before reading is reported.
void BM_TableFileOfNullsMemory(benchmark::State& state) {
    const int megabytes = int(state.range(0));
    QTemporaryDir work;
    const QString path = QDir(work.path()).filePath(QStringLiteral("jgdf.dat"));
    {
        TableFile nulls;
        nulls.table = QStringLiteral("结构得分");
        for (int c = 0; c < 36; ++c) nulls.columns << QStringLiteral("列%1").arg(c);
        const QVector<QVariant> empty(36);
        while (qint64(nulls.rows.size()) * 36 < qint64(megabytes) * 1024 * 1024) nulls.rows << empty;
        saveTableFile(nulls, path);
    }
    double grownKb = 0;
    for (auto _ : state) {
        QProcess reader;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVOR_BENCH_READ_TABLE"), path);
        reader.setProcessEnvironment(env);
        reader.start(QCoreApplication::applicationFilePath(), {});
        reader.waitForFinished(120000);
        grownKb += reader.readAllStandardOutput().trimmed().toDouble();
    }
    state.counters["file_MB"] = megabytes;
    state.counters["peak_growth_MB"] = grownKb / double(state.iterations()) / 1024.0;
}

// The reading process of the bench above: prints its peak growth in kB.
int readTableAndSayGrowth(const QString& path) {
    const qint64 before = bench::memoryKb("VmRSS:");
    try {
        const TableFile read = loadTableFile(path);
        qint64 cells = 0;
        for (const QVector<QVariant>& row : read.rows) cells += row.size();
        benchmark::DoNotOptimize(cells);
    } catch (const DbError&) {
    }
    std::printf("%lld\n", bench::memoryKb("VmHWM:") - before);
    return 0;
}

}  // namespace

BENCHMARK(BM_TableFileOfNullsMemory)->Arg(2)->Arg(10)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeRawCopy)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeExportImport)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString table = qEnvironmentVariable("KELVOR_BENCH_READ_TABLE");
    if (!table.isEmpty()) return readTableAndSayGrowth(table);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
