// Start to first window: Kelvor on a Data.mdb of 100 interviews (copied with
// its database into a folder of its own, as installed), beside a bare Qt
// Widgets program showing one window, and beside that bare window the
// login window alone and the bare window loading Kelvor's libraries. Each
// run is a new process on the offscreen platform that ends once its first
// window is shown (or takes Return); wall-clock time.
#include "bench/BenchSubject.h"
#include "bench/Median.h"
#include "store/Clock.h"
#include "scoring/ScoreFile.h"
#include "links/Settings.h"
#include "tools/DemoData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>
#include <benchmark/benchmark.h>

using namespace kelvor;

namespace {

QString builtProgram(const QString& relative) {
    return QDir(QCoreApplication::applicationDirPath()).filePath(relative);
}

// Kelvor in a folder of its own with a Data.mdb of 100 interviews.
QString installedKelvor(QTemporaryDir& folder) {
    const QString program = QDir(folder.path()).filePath(QStringLiteral("Kelvor"));
    QFile::copy(builtProgram(QStringLiteral("../kelvor/Kelvor")), program);
    const QString path = QDir(folder.path()).filePath(kDatabaseFileName);
    createScoreDatabase(path, readSecuritySettings(folder.path()).databasePassword, QStringLiteral("基准"), QString());
    auto db = openScoreDatabase(path, readSecuritySettings(folder.path()).databasePassword);
    FixedClock clock(QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
    for (int i = 0; i < 100; ++i) {
        clock.set(clock.now().addSecs(60));
        const QString code = demo::addInterview(*db, clock.now(), QStringLiteral("面试%1").arg(i + 1), 50, 50);
        demo::addJudges(*db, clock, code, 7);
    }
    return program;
}

// Starts the program and waits for it to end (when its first window is shown,
// or with `until` "usable" once that window takes Return): wall-clock ms.
double startOnce(const QString& program, const QString& until = QStringLiteral("1")) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KELVOR_EXIT_WHEN_SHOWN"), until);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return -1;
    return timer.nsecsElapsed() / 1e6;
}

// The program and the bare window in interleaved pairs: the median of each
// pair's ratio stays steady when other jobs load the machine.
void besideBareWindow(benchmark::State& state, const QString& program, const QString& until = QStringLiteral("1")) {
    const QString bare = builtProgram(QStringLiteral("bare-window"));
    bench::Pairs pairs;
    for (auto _ : state) {
        const double floor = startOnce(bare), time = startOnce(program, until);
        if (floor <= 0 || time <= 0) {
            state.SkipWithError("the program did not show a window");
            return;
        }
        pairs.add(state, time, floor);
    }
    pairs.report(state, "ms", "bare_ms");
}

void BM_StartBareWindowWithAllLibraries(benchmark::State& state) {
    besideBareWindow(state, builtProgram(QStringLiteral("bare-window-all-libraries")));
}
void BM_StartBareWindowWithFirstLibraries(benchmark::State& state) {
    besideBareWindow(state, builtProgram(QStringLiteral("bare-window-first-libraries")));
}
void BM_StartLoginWindowAlone(benchmark::State& state) { besideBareWindow(state, builtProgram(QStringLiteral("login-window"))); }

QString kelvorProgram() {
    static QTemporaryDir folder;
    static const QString program = installedKelvor(folder);
    return program;
}

void BM_StartKelvor(benchmark::State& state) { besideBareWindow(state, kelvorProgram()); }
// Until the login window takes Return: the database is open (its key derived).
void BM_StartKelvorUntilLoginUsable(benchmark::State& state) {
    besideBareWindow(state, kelvorProgram(), QStringLiteral("usable"));
}

// The first load of a piece loaded when needed, in a process of its own:
// the workbench module (after the login) or the server client library.
void firstUse(benchmark::State& state, const QString& piece) {
    std::vector<double> loads;
    for (auto _ : state) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(builtProgram(QStringLiteral("first-use")), {piece});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("the piece did not load");
            return;
        }
        loads.push_back(process.readAllStandardOutput().trimmed().toDouble());
        state.SetIterationTime(loads.back() / 1000.0);
    }
    state.counters["load_ms"] = bench::median(loads);
}

void BM_FirstUseOfWorkbenchModule(benchmark::State& state) { firstUse(state, QStringLiteral("workbench")); }
void BM_FirstUseOfServerClient(benchmark::State& state) { firstUse(state, QStringLiteral("server")); }

}  // namespace

BENCHMARK(BM_StartBareWindowWithFirstLibraries)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartBareWindowWithAllLibraries)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartLoginWindowAlone)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartKelvor)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartKelvorUntilLoginUsable)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstUseOfWorkbenchModule)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstUseOfServerClient)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
