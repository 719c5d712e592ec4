// Start to first window: Kelvor on a Data.mdb of 100 interviews (copied with
// its database into a folder of its own, as installed), beside a bare Qt
// Widgets program showing one window. Each run is a new process on the
// offscreen platform that ends once its first window is shown; wall-clock time.
#include "bench/BenchSubject.h"
#include "store/Clock.h"
#include "scoring/ScoreFile.h"
#include "links/Settings.h"
#include "tools/DemoData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

void runUntilShown(benchmark::State& state, const QString& program) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KELVOR_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, {});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) state.SkipWithError("the program did not show a window");
    }
}

void BM_StartBareQtWindow(benchmark::State& state) { runUntilShown(state, builtProgram(QStringLiteral("bare-window"))); }

void BM_StartBareWindowWithAllLibraries(benchmark::State& state) {
    runUntilShown(state, builtProgram(QStringLiteral("bare-window-all-libraries")));
}
void BM_StartBareWindowWithFirstLibraries(benchmark::State& state) {
    runUntilShown(state, builtProgram(QStringLiteral("bare-window-first-libraries")));
}

void BM_StartKelvor(benchmark::State& state) {
    static QTemporaryDir folder;
    static const QString program = installedKelvor(folder);
    runUntilShown(state, program);
}

}  // namespace

BENCHMARK(BM_StartBareQtWindow)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartBareWindowWithFirstLibraries)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartBareWindowWithAllLibraries)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartKelvor)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
