#include "display/SingleInstance.h"
#include "display/ScreenJoining.h"
#include "links/IniFile.h"
#include "links/JoinDiscovery.h"
#include "links/JoinServer.h"
#include "links/LinkClient.h"
#include "links/PeerIni.h"
#include "ui/Prompt.h"
#include "tikora/TikoraWindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvor;

// The countdown display driven over a real socket on 127.0.0.1.
class TestTikora : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void digitSizes_data();
    void digitSizes();
    void startsAndPublishesItsAddress();
    void countdownMessages();
    void startWithoutANumberStopsTheCount();
    void menuAndDoubleClick();
    void secondStartBringsTheFirstForward();
    void publishesAndListensBeforeAnyBox();
    void threeDigitMinutesShowInFull();
    void sendersAlwaysFindRoom();
    void aFloodOfShortTextsIsReadAtOnce();
    void aFirstStartAsksKelvorToKnowIt();

private:
    QAction* action(const char* name) { return window_->contextMenu()->findChild<QAction*>(QString::fromLatin1(name)); }
    void send(const QString& text) {
        // One message per read, as the senders send them: wait until this one was read.
        const int before = window_->messagesRead();
        QVERIFY(link_->send(text));
        QTRY_VERIFY(window_->messagesRead() > before);
    }

    QTemporaryDir dir_;
    std::unique_ptr<TikoraWindow> window_;
    std::unique_ptr<LinkClient> link_;
};

void TestTikora::init() {
    Prompt::startScript();
    window_ = std::make_unique<TikoraWindow>(dir_.path(), 0, 20);
    window_->show();
    window_->start();
    link_ = std::make_unique<LinkClient>(window_->listeningPort());
    QSignalSpy connected(link_.get(), &LinkClient::connected);
    link_->open(QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(connected.count(), 1);
}

void TestTikora::cleanup() {
    link_.reset();
    window_.reset();
    Prompt::stopScript();
}

void TestTikora::digitSizes_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("height");
    QTest::newRow("800") << 800 << 235 << 313;
    QTest::newRow("1024") << 1024 << 302 << 403;
    QTest::newRow("1920") << 1920 << 380 << 507;
}

void TestTikora::digitSizes() {
    QFETCH(int, width);
    QFETCH(int, points);
    QFETCH(int, height);
    QCOMPARE(digitSizeForScreenWidth(width).pointSize, points);
    QCOMPARE(digitSizeForScreenWidth(width).labelHeight, height);
}

void TestTikora::startsAndPublishesItsAddress() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("倒计时显示"));
    QCOMPARE(window_->digits(), QStringLiteral("00:00"));
    QVERIFY(window_->translucent());
    QVERIFY(window_->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(QFile::exists(QDir(dir_.path()).filePath(kTikoraIni)));
    const QStringList shown = Prompt::shownTexts();
    // Offscreen there is no tray: the documented message, then the display goes on.
    QCOMPARE(shown.first(), QStringLiteral("托盘图标装载错误，退出后重试。"));
    QVERIFY(shown.last().contains(QStringLiteral("请将目录中生成的“Tikora.ini”文件拷贝到Kelvor程序所在目录")));
}

void TestTikora::countdownMessages() {
    send(QStringLiteral("start600"));
    QTRY_VERIFY(window_->digits() != QStringLiteral("00:00"));
    QVERIFY(window_->digits().startsWith(QStringLiteral("09:")));
    send(QStringLiteral("stop"));
    const QString last = window_->digits();
    QTest::qWait(60);
    QCOMPARE(window_->digits(), last);
    QVERIFY(!window_->counting());

    send(QStringLiteral("over"));
    send(QStringLiteral("hello"));
    send(QStringLiteral("start"));
    QVERIFY(!window_->counting());
    QCOMPARE(window_->digits(), last);

    send(QStringLiteral("start1"));
    QTRY_COMPARE(window_->digits(), QStringLiteral("结束!"));
    send(QStringLiteral("start-5"));
    QTRY_VERIFY(!window_->counting());
    QCOMPARE(window_->digits(), QStringLiteral("结束!"));
    // A start while counting restarts from the new number.
    send(QStringLiteral("start600"));
    send(QStringLiteral("start120"));
    QTRY_VERIFY(window_->digits().startsWith(QStringLiteral("01:")));
}

// 1 MB of "start600" in one write is cut in time linear in its size: the
// screen follows at once, and a text on another connection right after it
// is shown (it used to freeze for 17 s, then miss it).
void TestTikora::aFloodOfShortTextsIsReadAtOnce() {
    send(QStringLiteral("start400"));
    QByteArray flood;
    for (int i = 0; i < 131072; ++i) flood += "start600";
    QTcpSocket flooder;
    flooder.connectToHost(QHostAddress::LocalHost, window_->listeningPort());
    QVERIFY(flooder.waitForConnected(3000));
    flooder.write(flood);
    QTRY_VERIFY_WITH_TIMEOUT(window_->digits().startsWith(QStringLiteral("10:")) ||
                                 window_->digits().startsWith(QStringLiteral("09:")),
                             3000);
    LinkClient other(window_->listeningPort());
    QSignalSpy connected(&other, &LinkClient::connected);
    other.open(QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(connected.count(), 1);
    QVERIFY(other.send(QStringLiteral("start300")));
    QTRY_VERIFY_WITH_TIMEOUT(window_->digits().startsWith(QStringLiteral("05:")) ||
                                 window_->digits().startsWith(QStringLiteral("04:")),
                             3000);
}

void TestTikora::startWithoutANumberStopsTheCount() {
    send(QStringLiteral("start600"));
    QTRY_VERIFY(window_->counting());
    send(QStringLiteral("startabc"));
    QVERIFY(!window_->counting());
}

void TestTikora::menuAndDoubleClick() {
    QAction* n1 = action("translucentAction");
    QAction* n4 = action("hideAction");
    QVERIFY(n1 && n4);
    QCOMPARE(n1->text(), QStringLiteral("常规显示"));
    n1->trigger();
    QVERIFY(!window_->translucent());
    QCOMPARE(window_->windowOpacity(), 1.0);
    QCOMPARE(n1->text(), QStringLiteral("透明显示"));
    n1->trigger();
    QVERIFY(window_->translucent());

    QTest::mouseDClick(window_->panel(), Qt::LeftButton);
    QVERIFY(!window_->isVisible());
    QCOMPARE(n4->text(), QStringLiteral("显示程序(&S)"));
    n4->trigger();
    QVERIFY(window_->isVisible());
    QCOMPARE(n4->text(), QStringLiteral("隐藏程序(&H)"));
}

void TestTikora::secondStartBringsTheFirstForward() {
    const QString name = QStringLiteral("kelvor-test-%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    QVERIFY(first.claim());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    SingleInstance second(name);
    QVERIFY(!second.claim());
    QTRY_COMPARE(asked.count(), 1);
}

// An unattended display PC: whatever box start-up shows, the address file
// is already written and the port already listens.
void TestTikora::publishesAndListensBeforeAnyBox() {
    QTemporaryDir dir;
    TikoraWindow second(dir.path(), 0, 20);
    QStringList seen;
    Prompt::whenShown([&](const Prompt::Shown& shown) {
        const bool ready = QFile::exists(QDir(dir.path()).filePath(kTikoraIni)) && second.listeningPort() != 0;
        seen << shown.text.left(8) + (ready ? QStringLiteral(": ready") : QStringLiteral(": not ready"));
    });
    second.start();
    Prompt::whenShown({});
    QCOMPARE(seen.size(), 2);
    for (const QString& line : seen) QVERIFY2(line.endsWith(QStringLiteral(": ready")), qPrintable(line));
}

void TestTikora::threeDigitMinutesShowInFull() {
    send(QStringLiteral("start6061"));
    QTRY_COMPARE(window_->digits(), QStringLiteral("100:60"));
    QVERIFY(window_->digitsFit());
    send(QStringLiteral("start600"));
    QTRY_VERIFY(window_->digits().startsWith(QStringLiteral("09:")));
    QVERIFY(window_->digitsFit());
}

namespace {

// The display frame that Tikora and Show share, keeping the texts it reads.
class ProbeDisplay : public DisplayFrame {
public:
    ProbeDisplay(const QString& folder, int idleMs, int maxConnections)
        : DisplayFrame({folder, QStringLiteral("Probe.ini"), 0, QStringLiteral("探针"), QStringLiteral("探针"),
                        cutCountdownText, 60, idleMs, maxConnections}) {}
    QStringList texts;

protected:
    void messageReceived(const QString& text) override { texts << text; }
};

}  // namespace

// A text whose sender closes at once is still read; silent connections
// neither keep a sender out (the one silent longest makes room) nor stay
// open past the idle interval.
void TestTikora::sendersAlwaysFindRoom() {
    const auto connectTo = [](quint16 port) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        return socket;
    };
    ProbeDisplay full(dir_.path(), 60000, 3);
    full.start();
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(connectTo(full.listeningPort()));
        QVERIFY(silent.back()->waitForConnected(3000));
        QTRY_COMPARE(full.connectedClients(), i + 1);
    }
    // Kelvor's text on a fourth connection, which closes within the quiet interval.
    auto sender = connectTo(full.listeningPort());
    QVERIFY(sender->waitForConnected(3000));
    sender->write("start120");
    sender->disconnectFromHost();
    QTRY_COMPARE(full.texts, QStringList{QStringLiteral("start120")});
    QTRY_COMPARE(silent[0]->state(), QAbstractSocket::UnconnectedState);  // the one silent longest made room
    QCOMPARE(silent[1]->state(), QAbstractSocket::ConnectedState);

    ProbeDisplay idle(dir_.path(), 200, 16);
    idle.start();
    auto quiet = connectTo(idle.listeningPort());
    QVERIFY(quiet->waitForConnected(3000));
    QTRY_COMPARE(idle.connectedClients(), 1);
    QTRY_COMPARE(quiet->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(idle.connectedClients(), 0);
    Prompt::clearShown();
}

// Started where no Tikora.ini was, the screen finds Kelvor, shows the code
// and, once the scorer typed it into Kelvor, notes that it joined; started
// again (its INI file now there) it asks nothing.
void TestTikora::aFirstStartAsksKelvorToKnowIt() {
    JoinServer kelvor([](const JoinRequest&) { return JoinPayload{}; });
    QVERIFY(kelvor.listen(QHostAddress::LocalHost, 0));
    JoinBeacon beacon(kelvor.port(), QStringLiteral("考务室"));
    QVERIFY(beacon.listen(0));
    QTemporaryDir fresh;
    TikoraWindow screen(fresh.path(), 0, 20);
    screen.setJoinSearch(beacon.port(), {QHostAddress::LocalHost}, 100);
    screen.show();
    screen.start();
    QVERIFY(screen.joining());
    QTRY_COMPARE_WITH_TIMEOUT(kelvor.requests().size(), 1, 3000);
    const JoinRequest asked = kelvor.requests().first();
    QCOMPARE(asked.kind, QStringLiteral("countdown"));
    QTRY_VERIFY_WITH_TIMEOUT(screen.joinCodes()->isVisible(), 3000);
    QVERIFY2(screen.joinCodes()->text().contains(asked.code.left(3) + QLatin1Char(' ') + asked.code.mid(3)),
             qPrintable(screen.joinCodes()->text()));
    QVERIFY(screen.joinCodes()->text().contains(QStringLiteral("考务室")));
    QCOMPARE(kelvor.confirm(asked.id, asked.code), QString());
    QTRY_VERIFY_WITH_TIMEOUT(screen.joining()->joined(), 3000);
    QVERIFY(!screen.joinCodes()->isVisible());
    QCOMPARE(IniFile(QDir(fresh.path()).filePath(kTikoraIni)).value(QStringLiteral("Join"), QStringLiteral("Kelvor")),
             QStringLiteral("127.0.0.1"));
    QVERIFY(!window_->joining());  // the fixture's screen: its folder had the INI file from earlier starts
    TikoraWindow again(fresh.path(), 0, 20);
    again.start();
    QVERIFY(!again.joining());
}

QTEST_MAIN(TestTikora)
#include "tst_tikora.moc"
