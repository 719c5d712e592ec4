#include "kelvor/MainWindow.h"
#include "entry/EntryServer.h"
#include "ui/WorkbenchContext.h"
#include "links/PeerIni.h"
#include "links/IniFile.h"
#include "links/Settings.h"
#include "ui/Prompt.h"
#include "support/InterviewFixture.h"
#include "support/PeerServer.h"
#include "voxen/VoxenWindow.h"
#include "voxen/JoinKelvorDialog.h"
#include "setup/JoinBox.h"
#include "setup/SetupTab.h"
#include "links/JoinServer.h"
#include "scoring/Journal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace kelvor;
using kelvor::test::InterviewFixture;
using kelvor::test::kTestKey;

// A second room: Voxen on a copy of Kelvor's database, both windows in this
// process, the entry link on 127.0.0.1.
class TestVoxen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void roomOnTheServerSavesThereItself();
    void saveIsForwardedAndConfirmed();
    void differentTallyShowsBothValues();
    void saveWithKelvorDownStaysLocal();
    void restartedRoomSendsEachWaitingSaveOnce();
    void linkComingBackSendsTheQueue();
    void unpairedRoomIsRefused();
    void refusedSaveGoesAgainWhileTheLineIsUp();
    void aRosterChangedOnKelvorIsSaidBeforeTheSave();

private:
    void startVoxen(quint16 entryPort, bool paired = true, int retryMs = 50);
    void saveCandidate(int number);
    int storedSaves() {
        return f_->db->scalar(QStringLiteral("select count(distinct 考生序号) from 考官打分 where 面试总分>0")).toInt();
    }
    void chooseCandidate(int number);
    void typeMarks(const QVector<QStringList>& rows);
    template <typename T>
    T* inVoxen(const char* name) {
        return voxen_->findChild<T*>(QString::fromLatin1(name));
    }
    QStringList kelvorLog() {
        QStringList lines;
        auto* list = kelvor_->findChild<QListWidget*>(QStringLiteral("remoteLog"));
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        return lines;
    }

    std::unique_ptr<InterviewFixture> f_;
    QTemporaryDir voxenFolder_;
    std::unique_ptr<WorkbenchContext> context_;
    std::unique_ptr<MainWindow> kelvor_;
    std::unique_ptr<VoxenWindow> voxen_;
};

void TestVoxen::init() {
    Prompt::startScript();
    f_ = std::make_unique<InterviewFixture>(QVector<int>{40, 60}, 3);
    f_->candidates(QStringLiteral("综合岗"), 3);
    if (f_->onServer()) {
        // On a database server a room saves there itself: no copy, no link.
        if (QByteArray(QTest::currentTestFunction()) != "roomOnTheServerSavesThereItself")
            QSKIP("forwarding is for rooms with a copy of the file");
        return;
    }
    if (QByteArray(QTest::currentTestFunction()) == "roomOnTheServerSavesThereItself") QSKIP("a database server's rooms");
    // The room's copy, taken after the set-up.
    QFile::remove(QDir(voxenFolder_.path()).filePath(QStringLiteral("Data.mdb")));
    QVERIFY(QFile::copy(f_->path(), QDir(voxenFolder_.path()).filePath(QStringLiteral("Data.mdb"))));

    context_ = std::make_unique<WorkbenchContext>(*f_->db, f_->clock, f_->folder(), QDir::tempPath());
    context_->links.entryPort = 0;
    context_->links.entryAdmissionMs = 1000;
    const QString path = f_->path();
    context_->openConnection = [path] { return openScoreDatabase(path, kTestKey); };
    kelvor_ = std::make_unique<MainWindow>(*context_);
    kelvor_->LoadInterviewList();
    kelvor_->findChild<QCheckBox*>(QStringLiteral("entryServerSwitch"))->click();
    QVERIFY(kelvor_->entryServer()->isListening());
    Prompt::clearShown();
}

void TestVoxen::cleanup() {
    voxen_.reset();
    kelvor_.reset();
    context_.reset();
    f_.reset();
    QCOMPARE(Prompt::unexpected(), QStringList());
    Prompt::stopScript();
}

void TestVoxen::startVoxen(quint16 entryPort, bool paired, int retryMs) {
    // The room got Kelvor's Input.ini (address and pairing key); here the address is loopback.
    const QString ini = QDir(voxenFolder_.path()).filePath(kInputIni);
    QFile::remove(ini);
    if (paired) QVERIFY(QFile::copy(QDir(f_->folder()).filePath(kInputIni), ini));
    writePeerAddress(voxenFolder_.path(), kInputIni, QStringLiteral("127.0.0.1"));
    // These saves test the link; marks far from the others are asked about in the workbench tests.
    IniFile(QDir(voxenFolder_.path()).filePath(kSettingsFileName))
        .setValue(QStringLiteral("ScoreEntry"), QStringLiteral("OutlierThreshold"), QStringLiteral("0"));
    auto db = openScoreDatabase(QDir(voxenFolder_.path()).filePath(QStringLiteral("Data.mdb")), kTestKey);
    VoxenWindow::Settings settings{voxenFolder_.path(), entryPort, test::closedPort(), 2, 1000, 50, retryMs};
    voxen_ = std::make_unique<VoxenWindow>(std::move(db), f_->clock, settings);
    voxen_->show();
    voxen_->start();
}

void TestVoxen::chooseCandidate(int number) {
    QCOMPARE(inVoxen<QComboBox>("interviewChooser")->itemText(0), QStringLiteral("请选择面试名称"));
    inVoxen<QComboBox>("interviewChooser")->setCurrentIndex(1);
    inVoxen<QComboBox>("subjectChooser")->setCurrentText(QStringLiteral("综合岗"));
    QVERIFY(!inVoxen<QPushButton>("saveButton")->isEnabled());
    inVoxen<QComboBox>("candidateChooser")->setCurrentText(QString::number(number));
    QVERIFY(inVoxen<QPushButton>("saveButton")->isEnabled());
}

void TestVoxen::typeMarks(const QVector<QStringList>& rows) {
    auto* grid = inVoxen<QTableWidget>("marksGrid");
    QCOMPARE(grid->rowCount(), int(rows.size()) + 1);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) grid->item(r + 1, c + 1)->setText(rows[r][c]);
}

// A room whose Kelvor.ini names the database server saves there itself:
// Kelvor's connection sees the result at once, the journal names the room,
// and nothing waits to be forwarded.
void TestVoxen::roomOnTheServerSavesThereItself() {
    IniFile(QDir(f_->folder()).filePath(kSettingsFileName))
        .setValue(QStringLiteral("Database"), QStringLiteral("Room"), QStringLiteral("三"));
    IniFile(QDir(f_->folder()).filePath(kSettingsFileName))
        .setValue(QStringLiteral("ScoreEntry"), QStringLiteral("OutlierThreshold"), QStringLiteral("0"));
    VoxenWindow::Settings settings{f_->folder(), test::closedPort(), test::closedPort(), 2, 1000, 50, 50};
    voxen_ = std::make_unique<VoxenWindow>(openScoreDatabase(readServerLocation(f_->folder())), f_->clock, settings);
    voxen_->show();
    voxen_->start();
    chooseCandidate(2);
    typeMarks({{QString(), QStringLiteral("8"), QStringLiteral("9")},
               {QString(), QStringLiteral("7"), QStringLiteral("8")},
               {QString(), QStringLiteral("9"), QStringLiteral("7")}});
    inVoxen<QPushButton>("saveButton")->click();
    QCOMPARE(voxen_->progress(), 5);
    QCOMPARE(voxen_->pendingSaves(), 0);
    const QString record = f_->db->scalar(QStringLiteral("select 自动编号 from 评委考生 where 类别='考生' and 序号=2")).toString();
    QCOMPARE(f_->result(record, QStringLiteral("最后得分")).toDouble(), 78.0);  // judges 86, 76, 78
    QCOMPARE(lastChangeOf(*f_->db, f_->code, record)->change.source, QStringLiteral("考场 三"));
    QCOMPARE(Prompt::shownTexts(), QStringList());
}

void TestVoxen::saveIsForwardedAndConfirmed() {
    startVoxen(kelvor_->entryServer()->port());
    chooseCandidate(2);
    typeMarks({{QString(), QStringLiteral("8"), QStringLiteral("9")},
               {QString(), QStringLiteral("7"), QStringLiteral("8")},
               {QString(), QStringLiteral("9"), QStringLiteral("x")}});
    Prompt::answerQuestion(true);  // "x" counts as 0
    inVoxen<QPushButton>("saveButton")->click();
    QVERIFY(Prompt::shownTexts().first().startsWith(QStringLiteral("以下内容不是数字：\n评委3 要素2(60%)：x")));
    Prompt::clearShown();
    QCOMPARE(inVoxen<QLineEdit>("totalBasedMark")->text(), QStringLiteral("76"));
    QCOMPARE(inVoxen<QLineEdit>("itemBasedMark")->text(), QStringLiteral("83"));
    QCOMPARE(inVoxen<QTableWidget>("marksGrid")->item(3, 3)->text(), QStringLiteral("0"));
    QTRY_COMPARE(Prompt::shownTexts(), QStringList{QStringLiteral("成功保存考生分数到Kelvor中")});
    QCOMPARE(voxen_->progress(), 5);
    // Kelvor holds the same marks and results, and logged the confirmation.
    const QString record = f_->db->scalar(QStringLiteral("select 自动编号 from 评委考生 where 类别='考生' and 序号=2")).toString();
    QCOMPARE(f_->result(record, QStringLiteral("最后得分")).toDouble(), 76.0);
    QCOMPARE(f_->result(record, QStringLiteral("结构得分")).toDouble(), 83.0);
    QCOMPARE(kelvorLog(), QStringList{QStringLiteral("保存成功：09:30:00　127.0.0.1 （名称：测试面试；科目：综合岗；序号：2）")});

    // Printing sends the print notice after the preview closes.
    Prompt::answerDialog([](QDialog* preview) { preview->reject(); });
    inVoxen<QPushButton>("printButton")->click();
    QTRY_COMPARE(kelvorLog().size(), 2);
    QVERIFY(kelvorLog().first().startsWith(QStringLiteral("打印成功：09:30:00")));
}

void TestVoxen::differentTallyShowsBothValues() {
    // Kelvor's copy was changed after Voxen's was taken: its first item weighs more.
    f_->db->exec(QStringLiteral("update 结构字段 set 占分比=50 where 序号=1"));
    startVoxen(kelvor_->entryServer()->port());
    chooseCandidate(1);
    typeMarks(QVector<QStringList>(3, {QString(), QStringLiteral("8"), QStringLiteral("9")}));
    inVoxen<QPushButton>("saveButton")->click();
    QTRY_COMPARE(Prompt::shown().size(), 1);
    QCOMPARE(Prompt::shownTexts().first(),
             QStringLiteral("保存统分失败，请按下保存统分按钮后重试！86:94:86:94"));
    QCOMPARE(voxen_->progress(), 4);
    QVERIFY(kelvorLog().isEmpty());
}

void TestVoxen::saveWithKelvorDownStaysLocal() {
    startVoxen(test::closedPort());
    QTRY_COMPARE(Prompt::shownTexts(),
                 QStringList{QStringLiteral("连接失败，是否已经运行了Kelvor程序并拷贝Data.mdb和Input.ini文件至此目录？")});
    Prompt::clearShown();
    chooseCandidate(1);
    typeMarks(QVector<QStringList>(3, {QString(), QStringLiteral("8"), QStringLiteral("9")}));
    inVoxen<QPushButton>("saveButton")->click();
    QCOMPARE(inVoxen<QLineEdit>("totalBasedMark")->text(), QStringLiteral("86"));
    QVERIFY(Prompt::shownTexts().contains(QStringLiteral("启动网络传输失败，请重启程序。")));
    QCOMPARE(voxen_->progress(), 1);
    QCOMPARE(f_->db->scalar(QStringLiteral("select count(*) from 考官打分 where 面试总分>0")).toInt(), 0);
}

void TestVoxen::saveCandidate(int number) {
    inVoxen<QComboBox>("candidateChooser")->setCurrentText(QString::number(number));
    typeMarks(QVector<QStringList>(3, {QString(), QStringLiteral("8"), QString::number(number + 5)}));
    inVoxen<QPushButton>("saveButton")->click();
}

void TestVoxen::restartedRoomSendsEachWaitingSaveOnce() {
    startVoxen(test::closedPort());
    QTRY_VERIFY(!Prompt::shown().isEmpty());
    chooseCandidate(1);
    for (int n = 1; n <= 3; ++n) saveCandidate(n);
    QCOMPARE(voxen_->pendingSaves(), 3);
    QCOMPARE(inVoxen<QLabel>("pendingCount")->text(), QStringLiteral("待发送 3"));
    QCOMPARE(storedSaves(), 0);
    Prompt::clearShown();

    // The room's program is closed and started again, this time reaching
    // Kelvor. Its queue goes out once on connecting; the resend of saves left
    // unanswered waits long enough that a slow reply on a loaded machine is
    // not taken for a lost one.
    voxen_.reset();
    startVoxen(kelvor_->entryServer()->port(), true, 5000);
    QTRY_COMPARE(voxen_->pendingSaves(), 0);
    QTRY_COMPARE(kelvorLog().size(), 3);
    QCOMPARE(storedSaves(), 3);
    for (const QString& line : kelvorLog()) QVERIFY(line.startsWith(QStringLiteral("保存成功：")));
    QCOMPARE(inVoxen<QLabel>("pendingCount")->text(), QString());
    QTRY_COMPARE(Prompt::shownTexts(), QStringList(3, QStringLiteral("成功保存考生分数到Kelvor中")));
    QCOMPARE(f_->db->scalar(QStringLiteral("select count(*) from 远程录入回执")).toInt(), 3);  // the 3 saves
    // The confirmations' receipts wait for the next commit: here the server's stop.
    kelvor_->findChild<QCheckBox*>(QStringLiteral("entryServerSwitch"))->click();
    QCOMPARE(f_->db->scalar(QStringLiteral("select count(*) from 远程录入回执")).toInt(), 6);
}

void TestVoxen::linkComingBackSendsTheQueue() {
    const quint16 port = test::closedPort();
    startVoxen(port);
    QTRY_VERIFY(!Prompt::shown().isEmpty());
    chooseCandidate(1);
    saveCandidate(2);
    QCOMPARE(voxen_->pendingSaves(), 1);
    Prompt::clearShown();
    // Kelvor's server comes up on the room's port: the quiet retries find it.
    EntryServer server(f_->folder(), port, f_->clock, context_->openConnection);
    QVERIFY(server.start());
    QTRY_COMPARE(voxen_->pendingSaves(), 0);
    QCOMPARE(storedSaves(), 1);
    QTRY_COMPARE(Prompt::shownTexts(), QStringList{QStringLiteral("成功保存考生分数到Kelvor中")});
}

void TestVoxen::unpairedRoomIsRefused() {
    startVoxen(kelvor_->entryServer()->port(), false);
    chooseCandidate(1);
    saveCandidate(1);
    QTRY_COMPARE(Prompt::shown().size(), 1);
    QVERIFY(Prompt::shownTexts().first().startsWith(QStringLiteral("Kelvor未能保存该考生的成绩：消息没有签名")));
    QCOMPARE(Prompt::shown().first().kind, QStringLiteral("notice"));
    QCOMPARE(storedSaves(), 0);
    QCOMPARE(voxen_->pendingSaves(), 1);
    QTRY_VERIFY(!kelvorLog().filter(QStringLiteral("拒绝：")).isEmpty());
    // The room keeps trying, and the refusal is said to its scorer once.
    QTRY_VERIFY(kelvorLog().filter(QStringLiteral("拒绝：")).size() >= 2);
    QCOMPARE(Prompt::shown().size(), 1);
    QCOMPARE(storedSaves(), 0);
}

// Kelvor refuses a save for a reason that passes (here its interview is
// briefly unknown): the room sends it again on its retry timer while the
// line stays up, and it is stored once.
void TestVoxen::refusedSaveGoesAgainWhileTheLineIsUp() {
    f_->db->exec(QStringLiteral("update 面试名称 set 面试代号='暂时没有' where 面试代号=?"), {f_->code});
    startVoxen(kelvor_->entryServer()->port());
    chooseCandidate(1);
    saveCandidate(1);
    QTRY_COMPARE(Prompt::shown().size(), 1);
    QVERIFY(Prompt::shownTexts().first().contains(QStringLiteral("本机没有代号为")));
    QCOMPARE(voxen_->pendingSaves(), 1);
    Prompt::clearShown();
    f_->db->exec(QStringLiteral("update 面试名称 set 面试代号=? where 面试代号='暂时没有'"), {f_->code});
    QTRY_COMPARE(voxen_->pendingSaves(), 0);
    QCOMPARE(storedSaves(), 1);
    QCOMPARE(kelvorLog().filter(QStringLiteral("断开连接")).size(), 0);  // sent again on the same link
    QTRY_COMPARE(Prompt::shownTexts(), QStringList{QStringLiteral("成功保存考生分数到Kelvor中")});
}

// Kelvor's roster of the subject changed after the room took its copy (the
// room may have been away then): the room's next save of that subject is
// refused before anything is stored, and the room may join again to get the
// new roster, after which it starts anew.
void TestVoxen::aRosterChangedOnKelvorIsSaidBeforeTheSave() {
    startVoxen(kelvor_->entryServer()->port());
    chooseCandidate(2);
    f_->db->exec(QStringLiteral("update 评委考生 set 姓名='改过的名字' where 类别='考生' and 序号=3"));
    typeMarks(QVector<QStringList>(3, {QString(), QStringLiteral("8"), QStringLiteral("9")}));
    Prompt::answerQuestion(false);  // not now
    inVoxen<QPushButton>("saveButton")->click();
    QVERIFY(!Prompt::shownTexts().isEmpty());
    QVERIFY2(Prompt::shownTexts().first().startsWith(QStringLiteral("Kelvor上“综合岗”科目的考生名单在本考场取得名单之后修改过")),
             qPrintable(Prompt::shownTexts().join(QLatin1Char('|'))));
    QCOMPARE(voxen_->pendingSaves(), 0);
    QCOMPARE(storedSaves(), 0);

    // Joined again: the new roster arrives and the program would start anew.
    JoinBox* box = kelvor_->setupTab()->joinBox();
    box->setPorts(0, 0);
    box->findChild<QCheckBox*>(QStringLiteral("acceptJoinSwitch"))->setChecked(true);
    bool restarted = false;
    voxen_->setRestart([&restarted] { restarted = true; });
    Prompt::clearShown();
    Prompt::answerQuestion(true);
    const quint16 joinPort = box->server()->port();
    Prompt::answerDialog([box, joinPort](QDialog* dialog) {
        auto* join = static_cast<JoinKelvorDialog*>(dialog);
        join->join(QStringLiteral("127.0.0.1:%1").arg(joinPort));  // the test's Kelvor listens on a port of its own
        QVERIFY(QTest::qWaitFor([&] { return !join->code().isEmpty() && !box->server()->requests().isEmpty(); }, 3000));
        box->findChild<QLineEdit*>(QStringLiteral("joinCode"))->setText(join->code());
        box->findChild<QPushButton*>(QStringLiteral("confirmJoinButton"))->click();
        QVERIFY(QTest::qWaitFor([&] { return join->result() == QDialog::Accepted; }, 5000));
    });
    inVoxen<QPushButton>("saveButton")->click();
    QVERIFY(restarted);
    auto fresh = openScoreDatabase(QDir(voxenFolder_.path()).filePath(QStringLiteral("Data.mdb")), kTestKey);
    QCOMPARE(fresh->scalar(QStringLiteral("select count(*) from 评委考生 where 姓名='改过的名字'")).toInt(), 1);
    QCOMPARE(QDir(voxenFolder_.path()).entryList({QStringLiteral("Data.mdb.加入前*")}).size(), 1);
}

QTEST_MAIN(TestVoxen)
#include "tst_voxen.moc"
