// A save, a remote save, an import, a restore and a database key change,
// each repeated by a child process that is killed with SIGKILL at a random
// moment. After every kill the database opens (a key change with the key
// Kelvor.ini then holds), passes integrity_check, and the operation is
// wholly there or wholly absent. The first kill of each operation lands
// after a committed one, so every operation is proven past its commit.
// KELVOR_CRASH_KILLS sets the kills per operation (20 here;
// scripts/crash-kills runs 200).
#include "store/Database.h"
#include "scoring/Journal.h"
#include "scoring/Marks.h"
#include "scoring/ScoreFile.h"
#include "exchange/InterviewExchange.h"
#include "setup/DatabaseKey.h"
#include "links/Settings.h"
#include "support/InterviewFixture.h"
#include "tools/CrashKill.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

using namespace kelvor;
using kelvor::test::InterviewFixture;

class TestCrashKill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedAnywhere_data();
    void killedAnywhere();
    void serverOrRoomKilledAnywhere();
};

namespace {

int kills() {
    const int n = qEnvironmentVariableIntValue("KELVOR_CRASH_KILLS");
    return n > 0 ? n : 20;
}

// The candidate's marks and results agree with one of the two outcomes.
QString markState(Database& db, const QString& record) {
    const QString totals = test::joinedValues(
        db, QStringLiteral("select 面试总分 from 考官打分 where 考生序号=? order by 评委序号, 自动编号"), {record});
    const QString final = markText(db.scalar(QStringLiteral("select 最后得分 from 考生得分 where 考生序号=?"), {record}));
    return totals + QStringLiteral(" -> ") + final;
}

}  // namespace

void TestCrashKill::killedAnywhere_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("save") << QStringLiteral("save");
    QTest::newRow("remote save") << QStringLiteral("remote");
    QTest::newRow("import") << QStringLiteral("import");
    QTest::newRow("restore") << QStringLiteral("restore");
    QTest::newRow("key change") << QStringLiteral("rekey");
}

void TestCrashKill::killedAnywhere() {
    QFETCH(QString, operation);
    InterviewFixture f(crash::kWeights, 3);
    const QString record = f.candidates(crash::kSubject, 1).first();
    QStringList args{operation, f.folder()};
    if (operation == QStringLiteral("restore")) {
        f.db->exec(QStringLiteral("update 使用单位 set 使用单位=?"), {crash::kOrganisationRestored});
        args << BackupBeforeImport(*f.db, f.folder(), f.clock, crash::kArchivePassword, crash::kKey);
        f.db->exec(QStringLiteral("update 使用单位 set 使用单位=?"), {crash::kOrganisationBefore});
    } else {
        args << f.code << record;
    }
    // Marks of 8/9 give totals 86 and the final 86; marks of 6/7 give 66;
    // or the candidate as the fixture left it.
    const QString untouched = markState(*f.db, record);
    const QStringList markStates{QStringLiteral("86 86 86 -> 86"), QStringLiteral("66 66 66 -> 66"), untouched};
    f.db.reset();
    QRandomGenerator random(20261213);
    int landed = 0;
    for (int round = 0; round < kills(); ++round) {
        QProcess worker;
        worker.start(QStringLiteral(KELVOR_CRASH_WORKER), args);
        QVERIFY(worker.waitForReadyRead(10000));  // "ready": the loop begins
        QByteArray said = worker.readAllStandardOutput();
        // The first kill comes after a committed operation.
        while (round == 0 && !said.contains("committed")) {
            QVERIFY(worker.waitForReadyRead(30000));
            said += worker.readAllStandardOutput();
        }
        // The kill lands anywhere in the loop; a key change (a backup, then
        // re-encryption) takes longer than the other operations.
        QThread::msleep(random.bounded(1, operation == QStringLiteral("rekey") ? 600 : 80));
        worker.kill();                            // SIGKILL
        QVERIFY(worker.waitForFinished(10000));
        said += worker.readAllStandardOutput();
        landed += said.contains("committed");

        QString key;
        auto db = openKelvorDatabase(QDir(f.folder()).filePath(kDatabaseFileName), f.folder(), &key);
        QVERIFY(key == crash::kKey || key == crash::kOtherKey);
        // Opened, Kelvor.ini names the key that opens the file, with nothing pending.
        QCOMPARE(readSecuritySettings(f.folder()).databasePassword, key);
        QCOMPARE(readPendingDatabaseKey(f.folder()), QString());
        QCOMPARE(db->scalar(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
        if (operation == QStringLiteral("save") || operation == QStringLiteral("remote")) {
            const QString state = markState(*db, record);
            QVERIFY2(markStates.contains(state), qPrintable(state));
            if (operation == QStringLiteral("remote") && state != markStates.last()) {
                // The last receipt was written with the save it answers, in one transaction.
                const QString reply =
                    db->scalar(QStringLiteral("select 回复 from 远程录入回执 order by rowid desc limit 1")).toString();
                QCOMPARE(reply.section(QLatin1Char(':'), 0, 0), QStringLiteral("defen") + state.section(QStringLiteral("-> "), 1));
            }
        } else if (operation == QStringLiteral("import")) {
            const QVariant written = db->scalar(QStringLiteral("select 笔试得分 from 考生得分 where 考生序号=?"), {record});
            QVERIFY2(QList<double>({0.0, 60.0, 70.0}).contains(written.toDouble()), qPrintable(written.toString()));
        } else if (operation == QStringLiteral("rekey")) {
            QCOMPARE(db->scalar(QStringLiteral("select count(*) from 面试名称")).toInt(), 1);
        } else {
            const QString organisation = db->scalar(QStringLiteral("select 使用单位 from 使用单位")).toString();
            QVERIFY2(organisation == crash::kOrganisationBefore || organisation == crash::kOrganisationRestored,
                     qPrintable(organisation));
        }
    }
    qInfo("%s: %d kills, %d of them after at least one committed operation", qPrintable(operation), kills(), landed);
    QVERIFY(landed > 0);
}

// Rooms saving into a database server, killed at random moments, and the
// server itself stopped as a power cut would stop it, on a cluster of this
// test's own with PostgreSQL's durable settings: after each, every save a
// room was told was committed is there (its journal row included), the
// candidate is whole in one of its two outcomes, and the chain holds.
void TestCrashKill::serverOrRoomKilledAnywhere() {
    test::OwnCluster cluster(QStringLiteral(KELVOR_SOURCE_DIR "/scripts/test-server"));
    QVERIFY2(cluster.started(), "scripts/test-server start");
    const ServerLocation server = cluster.location();
    InterviewFixture f(crash::kWeights, 3, 60, 40, server);
    const QString record = f.candidates(crash::kSubject, 1).first();
    const QStringList markStates{QStringLiteral("86 86 86 -> 86"), QStringLiteral("66 66 66 -> 66"), markState(*f.db, record)};
    QRandomGenerator random(20261213);
    int serverKills = 0;
    for (int round = 0; round < kills(); ++round) {
        const qint64 journalBefore = f.db->scalar(QStringLiteral("select count(*) from 修改记录")).toLongLong();
        const QString stateBefore = markState(*f.db, record);
        f.db.reset();
        QProcess worker;
        worker.start(QStringLiteral(KELVOR_CRASH_WORKER), {QStringLiteral("save"), f.folder(), f.code, record});
        QVERIFY(worker.waitForReadyRead(10000));
        QByteArray said = worker.readAllStandardOutput();
        QThread::msleep(random.bounded(1, 80));
        const bool killServer = round % 2 == 1;
        if (killServer) {
            QVERIFY(cluster.run(QStringLiteral("crash")));
            ++serverKills;
        }
        worker.kill();
        QVERIFY(worker.waitForFinished(10000));
        said += worker.readAllStandardOutput();
        if (killServer) QVERIFY(cluster.run(QStringLiteral("restart")));
        f.db = f.reopen();
        // Every save the room was told of is there; at most one more landed untold.
        const qint64 told = said.count("committed");
        const qint64 journalled = f.db->scalar(QStringLiteral("select count(*) from 修改记录")).toLongLong() - journalBefore;
        // (A worker begins with the 86 outcome: where it stood already, that first save changed nothing.)
        const qint64 expected = told - (stateBefore == markStates.first() && told > 0 ? 1 : 0);
        QVERIFY2(journalled >= expected && journalled <= expected + 1, qPrintable(QStringLiteral("%1 told, %2 journalled").arg(told).arg(journalled)));
        const QString state = markState(*f.db, record);
        QVERIFY2(markStates.contains(state), qPrintable(state));
        QCOMPARE(firstBrokenJournalRow(*f.db), std::nullopt);
    }
    qInfo("%d kills, %d of them of the server", kills(), serverKills);
}

QTEST_GUILESS_MAIN(TestCrashKill)
#include "tst_crash_kill.moc"
