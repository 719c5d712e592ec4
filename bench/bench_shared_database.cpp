// Many rooms saving into one subject at the same moment, each room a process
// of its own with its own connection: 20 and 50 rooms × 50 saves, on a
// Data.mdb shared on one PC and on a PostgreSQL server (KELVOR_BENCH_SERVER
// names a server.conf as scripts/test-server writes it). Reported: the median
// and 95th percentile of one save as a room waits for it, the saves per
// second of all rooms together, and the checks: every save stored once, the
// ranks exactly as a serial ranking of the subject leaves them. On the server
// another room's grid listens meanwhile, as Kelvor's results tab does: it
// gathers announcements for 200 ms and reads the results again; reported is
// the time from a save's commit to the end of the first read that shows it.
#include "bench/BenchSubject.h"

#include "store/Database.h"
#include "store/Schema.h"
#include "scoring/DatabaseCopy.h"
#include "scoring/Ranking.h"
#include "scoring/ScoreFile.h"
#include "store/ServerChanges.h"
#include "results/Results.h"
#include "tools/TestCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

using namespace kelvor;

namespace {

qint64 nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Another room's results grid: announcements gathered for 200 ms, then the
// results read again (the query the grid runs), each read's start and end kept.
struct WatchingGrid {
    std::unique_ptr<Database> reader;
    std::unique_ptr<ServerChanges> changes;
    QTimer gather;
    QList<QPair<qint64, QString>> arrivals;  // when, which candidate
    QList<QPair<qint64, qint64>> reads;      // start, end

    WatchingGrid(const ServerLocation& at, const QString& code) {
        reader = std::make_unique<Database>(at);
        changes = std::make_unique<ServerChanges>(at);
        gather.setSingleShot(true);
        gather.setInterval(200);
        QObject::connect(changes.get(), &ServerChanges::changed, &gather, [this](const QString&, const QString& record) {
            arrivals.push_back({nowUs(), record});
            if (!gather.isActive()) gather.start();
        });
        QObject::connect(&gather, &QTimer::timeout, &gather, [this, code] {
            const qint64 start = nowUs();
            loadResultsTable(*reader, code, ResultsDisplay::JudgeTotals);
            reads.push_back({start, nowUs()});
        });
    }
    // Commit to shown, per save: the end of the first read begun after the
    // save's announcement arrived.
    std::vector<double> shownAfterMs(const QList<QPair<qint64, QString>>& commits) const {
        std::vector<double> out;
        for (const auto& [committed, record] : commits) {
            qint64 arrived = -1;
            for (const auto& [when, which] : arrivals)
                if (which == record && when >= committed) {
                    arrived = when;
                    break;
                }
            if (arrived < 0) continue;
            for (const auto& [start, end] : reads)
                if (start >= arrived) {
                    out.push_back((end - committed) / 1000.0);
                    break;
                }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

constexpr int kCandidates = 1000;
constexpr int kSavesPerRoom = 50;

std::optional<ServerLocation> benchServer() {
    const ServerLocation at = readClusterConf(qEnvironmentVariable("KELVOR_BENCH_SERVER"));
    return at.isSet() ? std::optional<ServerLocation>(at) : std::nullopt;
}

// The ranks of the subject as stored, and as a whole ranking makes them.
bool ranksAreExact(Database& db, const QString& code) {
    auto ranks = [&] {
        QStringList all;
        Statement st = db.prepare(QStringLiteral("select 考生序号, 排名, 总排名, 结构排名, 结构总排名 from 考生得分 "
                                                 "where 面试代号=? order by 考生序号"));
        st.bind({code});
        while (st.next()) all << QStringLiteral("%1 %2 %3 %4 %5").arg(st.text(0), st.text(1), st.text(2), st.text(3), st.text(4));
        return all;
    };
    const QStringList stored = ranks();
    Transaction whole(db);  // rolled back
    rerankSubject(db, code, QStringLiteral("甲"));
    return stored == ranks();
}

void BM_RoomsSavingOneSubject(benchmark::State& state) {
    const bool onServer = state.range(0) == 1;
    const int rooms = int(state.range(1));
    bench::Subject& subject = bench::subjectOf("shared", kCandidates);
    QTemporaryDir work;
    std::unique_ptr<Database> db;
    QStringList location;
    if (onServer) {
        const auto cluster = benchServer();
        if (!cluster) {
            state.SkipWithError("KELVOR_BENCH_SERVER is not set");
            return;
        }
        ServerLocation at = *cluster;
        at.name = QStringLiteral("bench_shared");
        {
            Database admin(*cluster);
            admin.exec(QStringLiteral("drop database if exists bench_shared with (force)"));
            admin.exec(QStringLiteral("create database bench_shared"));
        }
        db = std::make_unique<Database>(at);
        {
            Transaction tx(*db);
            createSchema(*db);
            tx.commit();
        }
        replaceScoreTables(*db, *subject.db);
        QFile ini(QDir(work.path()).filePath(QStringLiteral("Kelvor.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[Database]\nServer=%1\nPort=%2\nName=%3\nUser=%4\nSslMode=disable\n[Security]\nServerPassword=%5\n")
                      .arg(at.host).arg(at.port).arg(at.name, at.user, at.password).toLatin1());
        ini.close();
        location = {QStringLiteral("server"), work.path(), QStringLiteral("-")};
    } else {
        const QString path = QDir(work.path()).filePath(kDatabaseFileName);
        QFile::copy(subject.path(), path);
        db = openScoreDatabase(path, bench::kBenchKey);
        location = {QStringLiteral("file"), path, bench::kBenchKey};
    }
    const qint64 journalBefore = db->scalar(QStringLiteral("select count(*) from 修改记录")).toLongLong();
    std::unique_ptr<WatchingGrid> grid;
    if (onServer) {
        ServerLocation at = *benchServer();
        at.name = QStringLiteral("bench_shared");
        grid = std::make_unique<WatchingGrid>(at, subject.code);
    }
    QList<QPair<qint64, QString>> commits;

    std::vector<double> savesMs;
    int failed = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<QProcess>> workers;
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kelvor-save-worker"));
        for (int r = 0; r < rooms; ++r) {
            auto worker = std::make_unique<QProcess>();
            worker->start(program, location + QStringList{subject.code, QString::number(kSavesPerRoom), QString::number(r + 1)});
            workers.push_back(std::move(worker));
        }
        for (auto& worker : workers)
            while (!worker->canReadLine() && worker->waitForReadyRead(30000)) {
            }
        for (auto& worker : workers) worker->readLine();  // "ready"
        QElapsedTimer wall;
        wall.start();
        for (auto& worker : workers) worker->write("go\n");
        for (auto& worker : workers) worker->waitForBytesWritten(10000);  // every room starts now, not in turn
        // The event loop runs meanwhile: the watching grid hears the announcements.
        for (auto& worker : workers)
            while (worker->state() != QProcess::NotRunning && !worker->waitForFinished(5)) QCoreApplication::processEvents();
        QElapsedTimer settle;  // the last announcements and their read
        settle.start();
        while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        wallSeconds = wall.nsecsElapsed() / 1e9;
        state.SetIterationTime(wallSeconds);
        for (auto& worker : workers)
            for (const QByteArray& line : worker->readAllStandardOutput().split('\n')) {
                const QList<QByteArray> fields = line.split(' ');
                if (line == "-") {
                    ++failed;
                } else if (fields.size() == 3) {
                    savesMs.push_back(fields[0].toDouble() / 1000.0);
                    commits.push_back({fields[1].toLongLong(), QString::fromUtf8(fields[2])});
                }
            }
    }
    std::sort(savesMs.begin(), savesMs.end());
    const qint64 journalled = db->scalar(QStringLiteral("select count(*) from 修改记录")).toLongLong() - journalBefore;
    const int resultRows = db->scalar(QStringLiteral("select count(*) from 考生得分 where 面试代号=?"), {subject.code}).toInt();
    const int doubledMarks = db->scalar(QStringLiteral("select count(*) from (select 考生序号, 评委序号 from 考官打分 "
                                                       "group by 考生序号, 评委序号 having count(*) > 1) as 重复"))
                                 .toInt();
    state.counters["median_ms"] = savesMs.empty() ? 0 : savesMs[savesMs.size() / 2];
    state.counters["p95_ms"] = savesMs.empty() ? 0 : savesMs[std::min(savesMs.size() - 1, savesMs.size() * 95 / 100)];
    state.counters["saves_per_s"] = wallSeconds > 0 ? double(savesMs.size()) / wallSeconds : 0;
    state.counters["failed"] = failed;
    // Every save that changed something journalled once; no candidate doubled.
    state.counters["stored_once"] = journalled <= qint64(savesMs.size()) && resultRows == kCandidates && doubledMarks == 0;
    state.counters["ranks_exact"] = ranksAreExact(*db, subject.code);
    if (grid) {
        const std::vector<double> shown = grid->shownAfterMs(commits);
        state.counters["shown_median_ms"] = shown.empty() ? 0 : shown[shown.size() / 2];
        state.counters["shown_p95_ms"] = shown.empty() ? 0 : shown[std::min(shown.size() - 1, shown.size() * 95 / 100)];
        state.counters["shown_of_saves"] = double(shown.size()) / std::max<size_t>(1, commits.size());
    }
}

}  // namespace

BENCHMARK(BM_RoomsSavingOneSubject)
    ->ArgNames({"server", "rooms"})
    ->Args({0, 20})
    ->Args({1, 20})
    ->Args({0, 50})
    ->Args({1, 50})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
