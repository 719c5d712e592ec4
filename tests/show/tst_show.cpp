/*
 * Runs the score display window and checks its four lines as messages reach it over a local
 * socket. The messages come from a LinkClient, from saves made in Kelvor's main window, or from a
 * raw socket that controls how the bytes are split. Each display gets port 0, so the system picks
 * a free port and the sender asks for it after start(). Delivery goes through the event loop, so
 * results are awaited with the QTRY macros and not read at once.
 */
#include "kelvor/MainWindow.h"
#include "ui/WorkbenchContext.h"
#include "links/DisplayMessage.h"
#include "links/Gbk.h"
#include "links/LinkClient.h"
#include "links/PeerIni.h"
#include "ui/Prompt.h"
#include "show/ShowWindow.h"
#include "support/InterviewFixture.h"
#include "support/PeerServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTest>

using namespace kelvor;
using kelvor::test::InterviewFixture;

// The score display, alone and fed by Kelvor's saves over a real socket.
class TestShow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init and cleanup around every test, so each one starts with a fresh prompt
    // script and the texts it reads back are its own.
    void init() { Prompt::startScript(); }
    void cleanup() { Prompt::stopScript(); }
    void showsEachMessage();
    void linesFollowTheWindowWidth();
    void kelvorSavesAppearOnTheDisplay();
    void failedConnectUnticksTheSwitch();
    void messagesCutOrJoinedByTheNetwork();
};

void TestShow::showsEachMessage() {
    QTemporaryDir dir;
    ShowWindow show(dir.path(), 0);
    show.show();
    show.start();
    QCOMPARE(show.windowTitle(), QStringLiteral("考生面试成绩显示"));
    QCOMPARE(show.lines(), (QStringList{QStringLiteral("考生序号：50"), QString(), QString(), QString()}));
    QVERIFY(QFile::exists(QDir(dir.path()).filePath(kShowIni)));
    QVERIFY(Prompt::shownTexts().last().contains(QStringLiteral("请将目录中生成的“Show.ini”文件")));

    // The port is known only after start(), because the window was given 0 and the system chose
    // one.
    LinkClient kelvor(show.listeningPort());
    kelvor.open(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(kelvor.isConnected());
    kelvor.send(displayMessage(QStringLiteral("综合岗"), QStringLiteral("5"), QStringLiteral("85.33")));
    QTRY_COMPARE(show.lines(), (QStringList{QStringLiteral("综合岗"), QStringLiteral("考生序号：5"),
                                            QStringLiteral("面试得分：85.33"), QString()}));
    // "stop" changes no line, so there is nothing on screen to wait for. The count taken
    // beforehand tells when the message has been read, and only then does it mean anything that
    // the lines are unchanged.
    const int read = show.messagesRead();
    kelvor.send(QStringLiteral("stop"));
    QTRY_VERIFY(show.messagesRead() > read);
    QCOMPARE(show.lines().first(), QStringLiteral("综合岗"));
    // Fewer fields update only the lines they have.
    kelvor.send(QStringLiteral("start新科目:第二行"));
    QTRY_COMPARE(show.lines(), (QStringList{QStringLiteral("新科目"), QStringLiteral("第二行"),
                                            QStringLiteral("面试得分：85.33"), QString()}));
}

void TestShow::linesFollowTheWindowWidth() {
    QTemporaryDir dir;
    ShowWindow show(dir.path(), 0);
    // The pixel positions checked below are those for a window 1024 wide, so the size is set
    // before the window is shown.
    show.resize(1024, 768);
    show.show();
    QCOMPARE(show.findChild<QWidget*>(QStringLiteral("firstLine"))->x(), 137);
    QCOMPARE(show.findChild<QWidget*>(QStringLiteral("thirdLine"))->width(), 800);
}

void TestShow::kelvorSavesAppearOnTheDisplay() {
    QTemporaryDir showFolder;
    ShowWindow show(showFolder.path(), 0);
    show.show();
    show.start();

    InterviewFixture f({40, 60}, 2);
    f.candidates(QStringLiteral("综合岗"), 3);
    // Written before the switch is clicked, since connecting needs the display's address. The port
    // is passed separately through the context, as the system chose it.
    writePeerAddress(f.folder(), kShowIni, QStringLiteral("127.0.0.1"));
    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    context.links.displayPort = show.listeningPort();
    MainWindow kelvor(context);
    kelvor.LoadInterviewList();
    kelvor.show();
    kelvor.findChild<QCheckBox*>(QStringLiteral("displaySwitch"))->click();
    // Waits until the display itself counts the client, so the first save is not sent before the
    // link is up.
    QTRY_COMPARE(show.connectedClients(), 1);

    kelvor.pages()->setCurrentIndex(MainWindow::ScoreEntryPage);
    kelvor.findChild<QCheckBox*>(QStringLiteral("CheckBoxAdvance"))->setChecked(false);  // the same candidate twice
    kelvor.findChild<QComboBox*>(QStringLiteral("subjectChooser"))->setCurrentText(QStringLiteral("综合岗"));
    // The candidate is chosen after the subject, as the list depends on it. Index 1 is the second
    // entry, which the display shows as 考生序号：2.
    kelvor.findChild<QComboBox*>(QStringLiteral("candidateChooser"))->setCurrentIndex(1);
    auto* grid = kelvor.findChild<QTableWidget*>(QStringLiteral("marksGrid"));
    // Rows 1 and 2 are the two judges, and columns 2 and 3 the two items. With weights of 40 and
    // 60, marks of 8 and 9 count as 32 + 54 = 86.
    for (int r = 1; r <= 2; ++r) {
        grid->item(r, 2)->setText(QStringLiteral("8"));
        grid->item(r, 3)->setText(QStringLiteral("9"));
    }
    kelvor.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    QTRY_COMPARE(show.lines(), (QStringList{QStringLiteral("综合岗"), QStringLiteral("考生序号：2"),
                                            QStringLiteral("面试得分：86"), QString()}));

    // By one structure item: the heading names it, the score is its final mark.
    kelvor.findChild<QRadioButton*>(QStringLiteral("singleItemOption"))->setChecked(true);
    // Index 1 is the second item, whose 9 counts as 54 of 60. No marks are typed again: the save
    // uses those already entered for this candidate.
    kelvor.findChild<QComboBox*>(QStringLiteral("itemChooser"))->setCurrentIndex(1);
    kelvor.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    QTRY_COMPARE(show.lines(), (QStringList{QStringLiteral("综合岗（要素2）"), QStringLiteral("考生序号：2"),
                                            QStringLiteral("面试得分：54"), QString()}));
    // Catches a message box that came up without being expected, which would otherwise pass
    // unnoticed while the script answers prompts.
    QVERIFY(Prompt::unexpected().isEmpty());
}

void TestShow::failedConnectUnticksTheSwitch() {
    InterviewFixture f({}, 1);
    writePeerAddress(f.folder(), kShowIni, QStringLiteral("127.0.0.1"));
    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    // Nothing listens on this port, so the connection attempt fails soon after the click.
    context.links.displayPort = test::closedPort();
    MainWindow kelvor(context);
    kelvor.findChild<QCheckBox*>(QStringLiteral("displaySwitch"))->click();
    // The whole list is compared, so the failure must be told exactly once. Waiting for it also
    // makes sure that the attempt is over before the switch is checked.
    QTRY_COMPARE(Prompt::shownTexts(),
                 QStringList{QStringLiteral("连接失败，是否已经运行了显示成绩程序并拷贝Show.ini文件？")});
    QVERIFY(!kelvor.findChild<QCheckBox*>(QStringLiteral("displaySwitch"))->isChecked());
}

void TestShow::messagesCutOrJoinedByTheNetwork() {
    QTemporaryDir dir;
    ShowWindow show(dir.path(), 0);
    show.start();
    // A plain socket takes the place of LinkClient so that the test decides which bytes go out
    // together.
    QTcpSocket kelvor;
    kelvor.connectToHost(QHostAddress::LocalHost, show.listeningPort());
    QVERIFY(kelvor.waitForConnected(3000));
    // One message in two reads: the new number never shows with the old score.
    const QByteArray first = toGbk(displayMessage(QStringLiteral("综合岗"), QStringLiteral("5"), QStringLiteral("85.33")));
    kelvor.write(first.left(first.size() - 5));
    kelvor.flush();
    // Gives the first part time to arrive alone. That nothing happened cannot be awaited with
    // QTRY, so a short fixed wait comes before the count is checked.
    QTest::qWait(20);
    QCOMPARE(show.messagesRead(), 0);
    kelvor.write(first.mid(first.size() - 5));
    QTRY_COMPARE(show.lines().at(2), QStringLiteral("面试得分：85.33"));
    // Two messages in one read: both are taken, the last one stays on screen.
    kelvor.write(toGbk(displayMessage(QStringLiteral("综合岗"), QStringLiteral("6"), QStringLiteral("90")) +
                       displayMessage(QStringLiteral("综合岗"), QStringLiteral("7"), QStringLiteral("91.5"))));
    // One message from before and two from this write make 3, which shows that the first of the
    // joined pair was read and not skipped.
    QTRY_COMPARE(show.messagesRead(), 3);
    QCOMPARE(show.lines(), (QStringList{QStringLiteral("综合岗"), QStringLiteral("考生序号：7"),
                                        QStringLiteral("面试得分：91.5"), QString()}));
    // A NUL byte is one more control character, not a hang.
    kelvor.write(QByteArray("start\0X:\0Y: ", 14));
    QTRY_COMPARE(show.messagesRead(), 4);
}

// The windows under test are widgets and need an application object, which this macro creates.
QTEST_MAIN(TestShow)
#include "tst_show.moc"
