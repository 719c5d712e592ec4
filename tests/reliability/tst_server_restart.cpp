// A database server restarted during an interview day, on a cluster of this
// test's own: the window's connection, a room's connection kept open by the
// entry server and the changes listener each notice the lost server and open
// their connection again on their next use; a save while the server is down
// gets the clear message and changes nothing, the next one is stored.
#include "store/DbError.h"
#include "store/ServerChanges.h"
#include "support/InterviewFixture.h"
#include "support/TestServer.h"

#include <QSignalSpy>
#include <QTest>

using namespace kelvor;
using namespace kelvor::test;

class TestServerRestart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyConnectionOutlivesARestart_data();
    void everyConnectionOutlivesARestart();
};

void TestServerRestart::everyConnectionOutlivesARestart_data() {
    QTest::addColumn<QString>("stop");
    QTest::newRow("killed") << QStringLiteral("crash");     // immediate: no checkpoint, recovery at start
    QTest::newRow("stopped") << QStringLiteral("graceful");  // a restart by the site's staff
}

void TestServerRestart::everyConnectionOutlivesARestart() try {
    QFETCH(QString, stop);
    OwnCluster cluster(QStringLiteral(KELVOR_SOURCE_DIR "/scripts/test-server"));
    QVERIFY2(cluster.started(), "scripts/test-server start");
    const ServerLocation server = cluster.location();

    InterviewFixture f({}, 3, 60, 40, server);
    const QStringList records = f.candidates(QStringLiteral("综合岗"), 3);
    auto room = f.reopen();  // a room's connection, held open as the entry server holds its own
    ServerChanges changes(f.server->location, 50);
    QVERIFY(changes.isListening());
    QSignalSpy reconnected(&changes, &ServerChanges::reconnected);
    QSignalSpy changed(&changes, &ServerChanges::changed);
    f.saveTotals(records[0], {QStringLiteral("80"), QStringLiteral("82"), QStringLiteral("84")});
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 5000);

    QVERIFY(cluster.run(stop == QStringLiteral("crash") ? QStringLiteral("crash") : QStringLiteral("halt")));
    // While it is down: the save is refused in plain words and nothing is half-written.
    try {
        f.saveTotals(records[1], {QStringLiteral("70"), QStringLiteral("72"), QStringLiteral("74")});
        QFAIL("a save reached a stopped server");
    } catch (const DbError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("与数据库服务器的连接已断开")), qPrintable(e.message()));
    }
    QVERIFY(cluster.run(QStringLiteral("restart")));

    // Back: the next save on each connection is stored, without restarting anything.
    f.saveTotals(records[1], {QStringLiteral("70"), QStringLiteral("72"), QStringLiteral("74")});
    QCOMPARE(f.result(records[1], QStringLiteral("最后得分")).toDouble(), 72.0);
    tallyCandidate(*room, f.request(records[2], {{QStringLiteral("90")}, {QStringLiteral("91")}, {QStringLiteral("92")}}));
    QCOMPARE(f.result(records[2], QStringLiteral("最后得分")).toDouble(), 91.0);
    QCOMPARE(f.result(records[0], QStringLiteral("最后得分")).toDouble(), 82.0);
    // The listener opened its connection again and says to read everything anew; later saves are announced.
    QTRY_VERIFY_WITH_TIMEOUT(reconnected.count() >= 1, 10000);
    changed.clear();
    f.saveTotals(records[0], {QStringLiteral("81"), QStringLiteral("83"), QStringLiteral("84")});
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 5000);
} catch (const DbError& e) {
    QFAIL(qPrintable(e.message()));
}

QTEST_GUILESS_MAIN(TestServerRestart)
#include "tst_server_restart.moc"
