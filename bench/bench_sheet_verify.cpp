// Checking a sealed score sheet, as "核对评分表" and kelvor-verify do: from
// its printed code (read and the Ed25519 signature checked), and from its
// PDF (the page rendered, the QR code found by zbar, the text read and
// compared), each with the database's figures and journal compared too.
// The floor is the signature check alone. The subject has 1,000 candidates,
// each with a journal row. A valid sheet must verify in under a second.
#include "bench/BenchSubject.h"
#include "scoring/Journal.h"
#include "sheets/ScoreSheetPrinting.h"
#include "store/Database.h"
#include "sheets/SheetSeal.h"
#include "sheets/SheetSealing.h"
#include "sheets/SheetVerification.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace kelvor;

namespace {

const QByteArray kSeed(32, '\x21');

struct SealedFixture {
    bench::Subject& subject = bench::subjectOf("sheets", 1000);
    QString pdf;
    SealedSheet seal;

    SealedFixture() {
        // Every candidate's save journalled, as on a real day: the check reads every row.
        {
            Transaction tx(*subject.db);
            const ChangeSource change{QStringLiteral("2026-12-14 09:00:00"), QStringLiteral("本机"), QStringLiteral("保存")};
            for (const QString& r : subject.records)
                journalChange(*subject.db, change, subject.code, r, QString(), candidateSnapshot(*subject.db, subject.code, r));
            tx.commit();
        }
        const QString record = subject.records.first();
        ScoreSheetInput in;
        in.interviewName = QStringLiteral("基准面试");
        in.subject = QStringLiteral("甲");
        in.candidateNumber = QStringLiteral("1");
        in.printDate = QDate(2026, 12, 14);
        readScoreSheetData(*subject.db, subject.code, record, &in);
        seal = sealOfSheet(*subject.db, subject.code, record, in, PrintMode::TotalMarks, 0,
                           QDateTime(QDate(2026, 12, 14), QTime(9, 30)), kSeed);
        in.seal = sealLines(seal, sealPublicKey(kSeed));
        pdf = QDir(subject.dir.path()).filePath(QStringLiteral("sheet.pdf"));
        writeSheetPdf(scoreSheetJob(in, PrintMode::TotalMarks), pdf);
    }
};

SealedFixture& fixture() {
    static SealedFixture f;
    return f;
}

void BM_SignatureFloor(benchmark::State& state) {
    SealedFixture& f = fixture();
    const QByteArray key = sealPublicKey(kSeed);
    for (auto _ : state) benchmark::DoNotOptimize(sealSignatureHolds(f.seal, key));
}
BENCHMARK(BM_SignatureFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyCodeWithDatabase(benchmark::State& state) {
    SealedFixture& f = fixture();
    const QByteArray key = sealPublicKey(kSeed);
    const QString code = sealCodePrinted(f.seal);
    bool valid = true;
    for (auto _ : state) valid = verifySheet(readSheetCode(code), key, f.subject.db.get()).valid() && valid;
    if (!valid) state.SkipWithError("the sheet did not verify");
}
BENCHMARK(BM_VerifyCodeWithDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyPdfWithDatabase(benchmark::State& state) {
    SealedFixture& f = fixture();
    const QByteArray key = sealPublicKey(kSeed);
    bool valid = true;
    for (auto _ : state) valid = verifySheet(readSheetPdf(f.pdf, key), key, f.subject.db.get()).valid() && valid;
    if (!valid) state.SkipWithError("the sheet did not verify");
}
BENCHMARK(BM_VerifyPdfWithDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);  // the PDF's fonts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
