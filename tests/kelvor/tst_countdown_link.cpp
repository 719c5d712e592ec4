/*
 * Plays a person clicking through the main window's countdown controls while a PeerServer takes
 * the part of the display, then compares the label on screen with the text that travelled over the
 * link. Every test begins with open(), which builds database, context and window, each on top of
 * the one before; cleanup() takes them down in reverse. Prompts run under a script, so a test
 * reads which messages were shown instead of waiting for someone to close them. Waiting is done
 * with QTRY macros, because sockets and ticks only advance while the event loop runs.
 */
#include "kelvor/MainWindow.h"
#include "ui/WorkbenchContext.h"
#include "links/PeerIni.h"
#include "ui/Prompt.h"
#include "support/PeerServer.h"
#include "support/TempDatabase.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace kelvor;
using kelvor::test::PeerServer;
using kelvor::test::TempDatabase;

// Kelvor's countdown strip and its link to the countdown display, with a
// real listener on 127.0.0.1 and a 2 ms tick.
class TestCountdownLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Prompt::startScript(); }
    // The window was built on the context and the context on the database, so they go in that
    // order. The check for unexpected prompts comes after them, so one raised during closing
    // counts as well.
    void cleanup() {
        window_.reset();
        context_.reset();
        t_.reset();
        QCOMPARE(Prompt::unexpected(), QStringList());
        Prompt::stopScript();
    }
    void countdownRunsOnTheDisplay();
    void stopKeepsTheLastText();
    void failedConnectUnticksTheSwitch();
    void closedLinkIsOpenedAgain();
    void withoutTikoraIniTheCountdownRunsLocally();

private:
    // An empty tikoraIni writes no peer file, which gives the window a folder that names no
    // display.
    void open(quint16 port, const QString& tikoraIni) {
        t_ = std::make_unique<TempDatabase>();
        if (!tikoraIni.isEmpty()) writePeerAddress(t_->folder(), kTikoraIni, tikoraIni);
        context_ = std::make_unique<WorkbenchContext>(
            WorkbenchContext(*t_->db, t_->clock, t_->folder(), QDir::tempPath()));
        // Set before the window is built from the context. The short intervals let a one-minute
        // countdown, or a reopened link, finish well within QTRY's five seconds.
        context_->links.countdownPort = port;
        context_->links.tickIntervalMs = 2;
        context_->links.reopenMs = 20;
        window_ = std::make_unique<MainWindow>(*context_);
        window_->LoadInterviewList();
        window_->show();
    }
    template <typename T>
    T* find(const char* name) {
        // The name is a widget's objectName. Callers use the result at once, so it has to match a
        // child of the window.
        return window_->findChild<T*>(QString::fromLatin1(name));
    }
    QString label() { return find<QLabel>("countdownRemaining")->text(); }

    std::unique_ptr<TempDatabase> t_;
    std::unique_ptr<WorkbenchContext> context_;
    std::unique_ptr<MainWindow> window_;
};

void TestCountdownLink::countdownRunsOnTheDisplay() {
    PeerServer tikora;
    open(tikora.port(), QStringLiteral("127.0.0.1"));
    find<QCheckBox>("countdownSwitch")->click();
    QTRY_COMPARE(tikora.clients(), 1);
    find<QSpinBox>("countdownMinutes")->setValue(1);
    find<QPushButton>("countdownButton")->click();
    QCOMPARE(find<QPushButton>("countdownButton")->text(), QStringLiteral("停止倒计时"));
    QTRY_COMPARE(label(), QStringLiteral("计时结束"));
    QCOMPARE(find<QPushButton>("countdownButton")->text(), QStringLiteral("开始倒计时"));
    // One minute goes out as 60 seconds: "start60", then "over" at the end, which all() returns
    // run together.
    QTRY_COMPARE(tikora.all(), QStringLiteral("start60over"));
    QVERIFY(Prompt::shown().isEmpty());
}

void TestCountdownLink::stopKeepsTheLastText() {
    PeerServer tikora;
    open(tikora.port(), QStringLiteral("127.0.0.1"));
    find<QCheckBox>("countdownSwitch")->click();
    QTRY_COMPARE(tikora.clients(), 1);
    find<QPushButton>("countdownButton")->click();  // ten minutes
    // Waits for a time that is really running, since 0分0秒 also ends in 秒; the next click then
    // stops a started countdown.
    QTRY_VERIFY(label().endsWith(QStringLiteral("秒")) && label() != QStringLiteral("0分0秒"));
    find<QPushButton>("countdownButton")->click();
    const QString last = label();
    // Thirty milliseconds are fifteen ticks, enough for a countdown still running to change the
    // label.
    QTest::qWait(30);
    QCOMPARE(label(), last);
    QTRY_COMPARE(tikora.all(), QStringLiteral("start600stop"));
    // Unticking closes the link: the next start goes nowhere.
    find<QCheckBox>("countdownSwitch")->click();
    // A start and a stop without a link: the received text must stay as it was.
    find<QPushButton>("countdownButton")->click();
    find<QPushButton>("countdownButton")->click();
    QTest::qWait(30);
    QCOMPARE(tikora.all(), QStringLiteral("start600stop"));
}

void TestCountdownLink::failedConnectUnticksTheSwitch() {
    open(test::closedPort(), QStringLiteral("127.0.0.1"));
    find<QCheckBox>("countdownSwitch")->click();
    // The refusal arrives through the event loop; comparing the whole list also proves it is told
    // just once.
    QTRY_COMPARE(Prompt::shownTexts(),
                 QStringList{QStringLiteral("连接失败，是否已经运行了显示倒计时程序并拷贝Tikora.ini文件？")});
    QVERIFY(!find<QCheckBox>("countdownSwitch")->isChecked());
}

// The display closes Kelvor's link (an idle connection, a restart): the
// link is opened again and the next countdown reaches the display.
void TestCountdownLink::closedLinkIsOpenedAgain() {
    PeerServer tikora;
    open(tikora.port(), QStringLiteral("127.0.0.1"));
    find<QCheckBox>("countdownSwitch")->click();
    QTRY_COMPARE(tikora.clients(), 1);
    tikora.dropClients();
    // The second connection must be seen before the countdown starts, or "start60" could be sent
    // while the link is down.
    QTRY_COMPARE(tikora.clients(), 2);
    find<QSpinBox>("countdownMinutes")->setValue(1);
    find<QPushButton>("countdownButton")->click();
    QTRY_COMPARE(tikora.all(), QStringLiteral("start60over"));
    QVERIFY(find<QCheckBox>("countdownSwitch")->isChecked());
    QVERIFY(Prompt::shown().isEmpty());
}

void TestCountdownLink::withoutTikoraIniTheCountdownRunsLocally() {
    // Nothing listens on this port either, so the ticked switch and the absence of prompts show
    // that a missing address is not treated as a failed connection.
    open(test::closedPort(), QString());
    find<QCheckBox>("countdownSwitch")->click();
    QVERIFY(find<QCheckBox>("countdownSwitch")->isChecked());
    find<QSpinBox>("countdownMinutes")->setValue(1);
    find<QPushButton>("countdownButton")->click();
    QTRY_COMPARE(label(), QStringLiteral("计时结束"));
    QVERIFY(Prompt::shown().isEmpty());
    QVERIFY(find<QCheckBox>("countdownSwitch")->isChecked());
}

QTEST_MAIN(TestCountdownLink)
#include "tst_countdown_link.moc"
