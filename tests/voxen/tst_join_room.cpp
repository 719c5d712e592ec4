// A room joining Kelvor by a code through the real windows: Kelvor's
// "加入的考场和显示屏" box and Voxen's "加入Kelvor" dialog, found by a search
// on 127.0.0.1, over real sockets. The room ends with Kelvor's Input.ini,
// Kelvor.ini and (on a file) Data.mdb; a wrong code leaves it with nothing; a
// screen's address lands in Kelvor's Tikora.ini.
#include "links/JoinClient.h"
#include "links/JoinServer.h"
#include "links/PeerIni.h"
#include "links/Settings.h"
#include "scoring/ScoreFile.h"
#include "setup/JoinBox.h"
#include "support/InterviewFixture.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"
#include "voxen/JoinKelvorDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvor;
using test::InterviewFixture;

namespace {

// Kelvor's side: its folder with remote entry switched on, and the box ticked.
struct KelvorSide {
    // Members are built in the order declared and destroyed in reverse: the context takes the
    // fixture's database and clock, and the box takes the context, so this order must stay.
    InterviewFixture f{{}, 3};
    WorkbenchContext context{*f.db, f.clock, f.folder(), QDir::tempPath()};
    JoinBox box{context, nullptr};
    KelvorSide() {
        f.candidates(QStringLiteral("甲"), 2);
        // Input.ini must exist before a code is confirmed. The test that removes it shows the box
        // refusing even a correct code.
        writeEntryServerIni(f.folder(), QStringLiteral("127.0.0.1"), ensurePairingKey(f.folder()));
        // Port 0 lets the system pick free ports, so runs cannot collide. The tests read the real
        // ones back through discoveryPort() and server()->port().
        box.setPorts(0, 0);
        box.findChild<QCheckBox*>(QStringLiteral("acceptJoinSwitch"))->setChecked(true);
    }
    // Goes through the box's own field and button. The click runs its handler directly, so a test
    // can check Kelvor's own message right after this returns, while whatever crosses the socket
    // has to be waited for.
    void type(const QString& code) {
        box.findChild<QLineEdit*>(QStringLiteral("joinCode"))->setText(code);
        box.findChild<QPushButton*>(QStringLiteral("confirmJoinButton"))->click();
    }
    int listed() const { return box.findChild<QTableWidget*>(QStringLiteral("joinRequests"))->rowCount(); }
};

}  // namespace

// Each test builds its own KelvorSide and an empty temporary folder for the other side, so no keys
// or requests carry over between tests.
class TestJoinRoom : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Prompt::startScript(); }
    void cleanup() { Prompt::stopScript(); }
    void aRoomFindsKelvorAndJoins();
    void aWrongCodeLeavesTheRoomAsItWas();
    void aRoomBeforeRemoteEntryIsOnIsToldSo();
    void aScreenJoinsAndKelvorKnowsWhereItIs();
};

void TestJoinRoom::aRoomFindsKelvorAndJoins() {
    KelvorSide kelvor;
    QTemporaryDir room;
    JoinKelvorDialog dialog(room.path());
    // The discovery port was picked by the system, so the dialog has to be given it, along with
    // loopback as the only address to search.
    dialog.setSearch(kelvor.box.discoveryPort(), {QHostAddress::LocalHost});
    dialog.search();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.foundList()->count(), 1, 3000);
    dialog.findChild<QPushButton*>(QStringLiteral("joinButton"))->click();
    // The code appears only after an exchange over the socket, so it is polled for. Reading it
    // straight after the click could give an empty string.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.code().isEmpty(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(kelvor.listed(), 1, 3000);
    // The code is typed in two groups, 123456 as "123 456", so the join succeeds only if the box
    // accepts the space.
    kelvor.type(dialog.code().left(3) + QLatin1Char(' ') + dialog.code().mid(3));
    // A dialog's result starts as Rejected, so Accepted marks the end of the join. The room's
    // files are read only after that.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), 5000);
    QVERIFY(Prompt::unexpected().isEmpty());
    QCOMPARE(readPairingKey(room.path()), readPairingKey(kelvor.f.folder()));
    QCOMPARE(readJournalKey(room.path()), readJournalKey(kelvor.f.folder()));
    // With a database server the room must get the server's location and no database file.
    // Otherwise it gets its own copy, which must open with the test key.
    if (kelvor.f.onServer()) {
        QVERIFY(!QFileInfo::exists(QDir(room.path()).filePath(kDatabaseFileName)));
        QVERIFY(readServerLocation(room.path()).isSet());
    } else {
        auto copy = openScoreDatabase(QDir(room.path()).filePath(kDatabaseFileName), test::kTestKey);
        // The 2 is the number of candidates KelvorSide created, so the copy holds Kelvor's data
        // and not just empty tables.
        QCOMPARE(copy->scalar(QStringLiteral("select count(*) from 考生得分")).toInt(), 2);
    }
    QCOMPARE(kelvor.listed(), 0);
}

void TestJoinRoom::aWrongCodeLeavesTheRoomAsItWas() {
    KelvorSide kelvor;
    QTemporaryDir room;
    JoinKelvorDialog dialog(room.path());
    dialog.join(QStringLiteral("127.0.0.1:%1").arg(kelvor.box.server()->port()));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.code().isEmpty(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(kelvor.listed(), 1, 3000);
    // The wrong code must differ from the real one even when that happens to be 000000, in which
    // case 000001 is typed.
    kelvor.type(dialog.code() == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000"));
    QVERIFY(Prompt::shownTexts().last().startsWith(QStringLiteral("加入码不符")));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<QLabel*>(QStringLiteral("joinStatus"))->text().contains(QStringLiteral("加入码不符")), 3000);
    // Rejected is also the value before the dialog ends, so this shows that the join was not
    // accepted, not that the dialog closed.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Hidden entries are listed too, so a leftover temporary or dot file would also fail the test.
    QVERIFY(QDir(room.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    QCOMPARE(kelvor.listed(), 0);
}

void TestJoinRoom::aRoomBeforeRemoteEntryIsOnIsToldSo() {
    KelvorSide kelvor;
    // The file goes after the box has started accepting, so the refusal cannot rest on what was
    // true when the switch was ticked.
    QFile::remove(QDir(kelvor.f.folder()).filePath(kInputIni));
    QTemporaryDir room;
    JoinKelvorDialog dialog(room.path());
    dialog.join(QStringLiteral("127.0.0.1:%1").arg(kelvor.box.server()->port()));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.code().isEmpty(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(kelvor.listed(), 1, 3000);
    // The code is the right one here, which leaves the missing Input.ini as the reason for the
    // refusal.
    kelvor.type(dialog.code());
    QVERIFY(Prompt::shownTexts().last().contains(QStringLiteral("还没有打开远程录入")));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<QLabel*>(QStringLiteral("joinStatus"))->text().contains(QStringLiteral("还没有打开远程录入")), 3000);
}

void TestJoinRoom::aScreenJoinsAndKelvorKnowsWhereItIs() {
    KelvorSide kelvor;
    QTemporaryDir screen;
    JoinClient countdown(kJoinCountdown, QStringLiteral("倒计时屏"), screen.path(), {});
    // The spy is attached before start() so that no joined signal can be missed.
    QSignalSpy joined(&countdown, &JoinClient::joined);
    countdown.start(QHostAddress::LocalHost, kelvor.box.server()->port());
    QTRY_COMPARE_WITH_TIMEOUT(kelvor.listed(), 1, 3000);
    // The first column shows Kelvor's wording for this kind of screen, not the name passed to
    // JoinClient above.
    QCOMPARE(kelvor.box.findChild<QTableWidget*>(QStringLiteral("joinRequests"))->item(0, 0)->text(), QStringLiteral("倒计时显示屏"));
    // Kelvor may list the request before the screen has worked out its code.
    QTRY_VERIFY_WITH_TIMEOUT(!countdown.code().isEmpty(), 3000);
    kelvor.type(countdown.code());
    // The click has only confirmed the code on Kelvor's side. The screen handles the answer while
    // wait() runs the event loop.
    QVERIFY(joined.wait(3000));
    QCOMPARE(readPeerAddress(kelvor.f.folder(), kTikoraIni), QStringLiteral("127.0.0.1"));
}

QTEST_MAIN(TestJoinRoom)
#include "tst_join_room.moc"
