#include "kelvor/MainWindow.h"
#include "exchange/ExchangeTab.h"
#include "ui/WorkbenchContext.h"
#include "roster/RosterMappingDialog.h"
#include "links/Gbk.h"
#include "ui/Prompt.h"
#include "support/InterviewFixture.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QPushButton>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>

using namespace kelvor;
using kelvor::test::InterviewFixture;
using kelvor::test::kTestKey;

// One room exports a subject through the exchange tab; another imports it,
// then undoes the import from the backup it made.
class TestExchangeTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Prompt::startScript(); }
    void cleanup() {
        QCOMPARE(Prompt::unexpected(), QStringList());
        QCOMPARE(Prompt::pendingAnswers(), 0);
        Prompt::stopScript();
    }
    void exportImportAndUndo();
    void refusalsBeforeAnything();
    void stoppedWorkLeavesNothingHalfDone();
    void candidateWorkbookThroughTheRosterTab();
    void recruitmentListThroughTheRosterTab();
    void serverIsBackedUpWithItsOwnTool();
};

namespace {

std::unique_ptr<WorkbenchContext> contextFor(test::TempDatabase& room, const QString& temp) {
    auto context = std::make_unique<WorkbenchContext>(*room.db, room.clock, room.folder(), temp);
    context->databaseKey = kTestKey;
    if (room.onServer()) context->server = room.server->location;
    return context;
}

template <typename T>
T* find(QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
}

// The exporting room: subject 甲 with two candidates, the first one marked,
// listed on the exchange tab.
struct ExportingRoom {
    InterviewFixture a{{40, 60}, 3};
    std::unique_ptr<WorkbenchContext> context;
    std::unique_ptr<MainWindow> window;
    explicit ExportingRoom(const QString& temp) {
        const QStringList records = a.candidates(QStringLiteral("甲"), 2, {70, 80});
        a.save(records[0], QVector<QStringList>(3, {QString(), QStringLiteral("8"), QStringLiteral("9")}));
        context = contextFor(a, temp);
        window = std::make_unique<MainWindow>(*context);
        window->LoadInterviewList();
        window->pages()->setCurrentIndex(MainWindow::ExchangePage);
        find<QComboBox>(*window, "exportInterviewChooser")->setCurrentText(QStringLiteral("甲"));
    }
};

// The receiving room: an interview of its own, the imported one new to it, on the exchange tab.
struct ReceivingRoom {
    test::TempDatabase b;
    std::unique_ptr<WorkbenchContext> context;
    std::unique_ptr<MainWindow> window;
    explicit ReceivingRoom(const QString& temp) {
        demo::addInterview(*b.db, b.clock.now().addDays(-1), QStringLiteral("本考场面试"), 100, 0);
        context = contextFor(b, temp);
        window = std::make_unique<MainWindow>(*context);
        window->LoadInterviewList();
        window->pages()->setCurrentIndex(MainWindow::ExchangePage);
    }
};

}  // namespace

void TestExchangeTab::exportImportAndUndo() {
    QTemporaryDir temp;
    ExportingRoom exporting(temp.path());
    MainWindow& roomA = *exporting.window;
    QCOMPARE(find<QTableWidget>(roomA, "importList")->rowCount(), 2);
    const QString archive = QDir(temp.path()).filePath(QStringLiteral("甲科目"));
    Prompt::answerQuestion(true);
    Prompt::answerFileName(archive);
    find<QPushButton>(roomA, "exportButton")->click();
    QCOMPARE(Prompt::shownTexts().last(), QStringLiteral("成功导出至文件") + QDir::toNativeSeparators(archive + QStringLiteral(".zip")));
    Prompt::clearShown();

    ReceivingRoom receiving(temp.path());
    test::TempDatabase& b = receiving.b;
    MainWindow& roomB = *receiving.window;
    Prompt::answerFileName(archive + QStringLiteral(".zip"));
    find<QComboBox>(roomB, "importArchiveChooser")->setCurrentIndex(1);
    QCOMPARE(find<QTableWidget>(roomB, "importList")->rowCount(), 2);
    Prompt::clearShown();
    Prompt::answerQuestion(true);
    find<QPushButton>(roomB, "importButton")->click();
    const QStringList shown = Prompt::shownTexts();
    QVERIFY2(!shown.isEmpty() && shown.first().startsWith(QStringLiteral("成功备份数据到")), qPrintable(shown.join(QLatin1Char('|'))));
    QCOMPARE(shown[1], QStringLiteral("是否导入面试名称为“测试面试”和科目为“甲”的资料，是则继续？"));
    QCOMPARE(shown.last(), QStringLiteral("成功导入面试科目数据。"));
    QCOMPARE(find<QComboBox>(roomB, "interviewChooser")->count(), 2);
    QCOMPARE(b.db->scalar(QStringLiteral("select count(*) from 评委考生 where 类别='考生'")).toInt(), 2);
    const QString backup = shown.first().mid(QStringLiteral("成功备份数据到").size());
    Prompt::clearShown();

    // Undo: the backup made before the import brings room B back to its own interview alone.
    Prompt::answerFileName(QDir::fromNativeSeparators(backup));
    find<QPushButton>(roomB, "restoreBackupButton")->click();
    QCOMPARE(Prompt::shownTexts().last(), QStringLiteral("成功恢复面试数据资料！"));
    QCOMPARE(b.db->scalar(QStringLiteral("select count(*) from 面试名称")).toInt(), 1);
    QCOMPARE(find<QComboBox>(roomB, "interviewChooser")->count(), 1);
}

// Each long step shows its progress and can be stopped; a stop leaves no
// partial file and no partial import.
void TestExchangeTab::stoppedWorkLeavesNothingHalfDone() {
    const QString stopped = QStringLiteral("已取消，没有做任何修改。");
    QTemporaryDir temp;
    ExportingRoom exporting(temp.path());
    MainWindow& roomA = *exporting.window;
    const QString archive = QDir(temp.path()).filePath(QStringLiteral("甲科目.zip"));
    for (const bool stop : {true, false}) {
        if (stop) Prompt::answerProgressCancel(1);
        Prompt::answerQuestion(true);
        Prompt::answerFileName(archive);
        find<QPushButton>(roomA, "exportButton")->click();
        QCOMPARE(Prompt::shown().value(Prompt::shown().size() - 2).kind, QStringLiteral("progress"));
        QCOMPARE(QFileInfo::exists(archive), !stop);
        QVERIFY(!QFileInfo::exists(archive + QStringLiteral(".part")));
        if (stop) QCOMPARE(Prompt::shownTexts().last(), stopped);
    }

    ReceivingRoom receiving(temp.path());
    test::TempDatabase& b = receiving.b;
    MainWindow& roomB = *receiving.window;
    auto* kind = find<QComboBox>(roomB, "importArchiveChooser");
    Prompt::answerProgressCancel(1);
    Prompt::answerFileName(archive);
    kind->setCurrentIndex(1);
    QCOMPARE(Prompt::shownTexts().last(), stopped);
    QCOMPARE(find<QTableWidget>(roomB, "importList")->rowCount(), 0);
    Prompt::answerFileName(archive);
    kind->setCurrentIndex(1);
    QCOMPARE(find<QTableWidget>(roomB, "importList")->rowCount(), 2);

    // A stopped backup: no backup file, and no import.
    const QDir backups(QDir(b.folder()).filePath(QStringLiteral("备份数据")));
    Prompt::answerProgressCancel(1);
    find<QPushButton>(roomB, "importButton")->click();
    QCOMPARE(Prompt::shownTexts().last(), stopped);
    QCOMPARE(backups.entryList(QDir::Files).size(), 0);
    // A stopped import, after its first candidate: nothing of it stays.
    auto count = [&b](const char* sql) { return b.db->scalar(QString::fromUtf8(sql)).toInt(); };
    const int journal = count("select count(*) from 修改记录");
    Prompt::answerProgressCancel(0);  // the backup runs
    Prompt::answerProgressCancel(2);  // the import stops at its second candidate
    Prompt::answerQuestion(true);
    find<QPushButton>(roomB, "importButton")->click();
    QCOMPARE(Prompt::shownTexts().last(), stopped);
    QCOMPARE(count("select count(*) from 面试名称"), 1);
    QCOMPARE(count("select count(*) from 评委考生"), 0);
    QCOMPARE(count("select count(*) from 修改记录"), journal);
}

void TestExchangeTab::refusalsBeforeAnything() {
    QTemporaryDir temp;
    InterviewFixture a({}, 1);
    a.candidates(QStringLiteral("甲"), 1);
    auto context = contextFor(a, temp.path());
    MainWindow room(*context);
    room.LoadInterviewList();
    room.pages()->setCurrentIndex(MainWindow::ExchangePage);
    find<QPushButton>(room, "exportButton")->click();
    find<QPushButton>(room, "importButton")->click();
    QCOMPARE(Prompt::shownTexts(), (QStringList{QStringLiteral("你还没有选择要导出的考试科目！"),
                                                QStringLiteral("你还没有选择要导入的类型！")}));
    Prompt::clearShown();
    Prompt::answerFileName(QString());  // cancelled: the import kind goes back to 请选择
    find<QComboBox>(room, "importArchiveChooser")->setCurrentIndex(2);
    QCOMPARE(find<QComboBox>(room, "importArchiveChooser")->currentIndex(), 0);
    Prompt::answerFileName(QDir(temp.path()).filePath(QStringLiteral("nothing.zip")));
    find<QComboBox>(room, "importArchiveChooser")->setCurrentIndex(1);
    QVERIFY2(Prompt::shownTexts().last().startsWith(QStringLiteral("压缩文件丢失：")), qPrintable(Prompt::shownTexts().last()));
    Prompt::answerFileName(QString());
    find<QPushButton>(room, "restoreBackupButton")->click();
    QCOMPARE(a.db->scalar(QStringLiteral("select count(*) from 面试名称")).toInt(), 1);
}

void TestExchangeTab::candidateWorkbookThroughTheRosterTab() {
    QTemporaryDir temp;
    InterviewFixture a({}, 1);
    a.candidates(QStringLiteral("甲"), 2);
    auto context = contextFor(a, temp.path());
    MainWindow room(*context);
    room.LoadInterviewList();
    room.pages()->setCurrentIndex(MainWindow::RosterPage);
    QVERIFY(!find<QPushButton>(room, "exportCandidatesButton")->isEnabled());  // judges shown
    find<QComboBox>(room, "kindChooser")->setCurrentIndex(1);
    const QString path = QDir(temp.path()).filePath(QStringLiteral("考生模板"));
    Prompt::answerFileName(path);
    find<QPushButton>(room, "exportCandidatesButton")->click();
    QCOMPARE(Prompt::shownTexts().last(), QStringLiteral("成功导出数据：") + QDir::toNativeSeparators(path + QStringLiteral(".xlsx")));
    Prompt::clearShown();
    // Stopped on its second row, the import takes nothing; the workbook was read whole before.
    a.db->exec(QStringLiteral("update 评委考生 set 姓名='旧名' where 类别='考生'"));
    Prompt::answerFileName(path + QStringLiteral(".xlsx"));
    Prompt::answerProgressCancel(0);  // reading
    Prompt::answerProgressCancel(0);  // the backup
    Prompt::answerProgressCancel(2);  // the import
    find<QPushButton>(room, "importCandidatesButton")->click();
    QCOMPARE(Prompt::shownTexts().last(), QStringLiteral("已取消，没有做任何修改。"));
    QCOMPARE(a.db->scalar(QStringLiteral("select count(*) from 评委考生 where 姓名='旧名'")).toInt(), 2);
    a.db->exec(QStringLiteral("update 评委考生 set 姓名='' where 类别='考生'"));
    Prompt::clearShown();
    Prompt::answerFileName(path + QStringLiteral(".xlsx"));
    find<QPushButton>(room, "importCandidatesButton")->click();
    const QStringList shown = Prompt::shownTexts();
    QVERIFY(shown.contains(QStringLiteral("成功导入考生数据2条。")));
    QVERIFY(std::any_of(shown.begin(), shown.end(), [](const QString& t) { return t.startsWith(QStringLiteral("成功备份数据到")); }));
    Prompt::clearShown();
}

// A recruitment office's list (GBK CSV, its own headings) through 导入考生数据:
// the columns are mapped in the dialog, the corrected mapping is remembered
// for the next list of the same shape, and a second import updates.
void TestExchangeTab::recruitmentListThroughTheRosterTab() {
    QTemporaryDir temp;
    InterviewFixture a({}, 1);
    auto context = contextFor(a, temp.path());
    MainWindow room(*context);
    room.LoadInterviewList();
    room.pages()->setCurrentIndex(MainWindow::RosterPage);
    find<QComboBox>(room, "kindChooser")->setCurrentIndex(1);  // candidates
    const QString csv = QDir(temp.path()).filePath(QStringLiteral("名单.csv"));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(toGbk(QStringLiteral("考号,名字,报考职位,笔试总成绩\r\n30001,吴九,综合岗,61\r\n30002,郑十,综合岗,62\r\n")));
    file.close();
    auto importOnce = [&](bool firstTime) {
        Prompt::answerFileName(csv);
        Prompt::answerDialog([firstTime](QDialog* dialog) {
            auto* mapping = static_cast<RosterMappingDialog*>(dialog);
            // "名字" is not a heading Kelvor knows: unmapped the first time, remembered the second.
            QCOMPARE(mapping->mapping().value(1), firstTime ? RosterField::None : RosterField::Name);
            if (firstTime) {
                dialog->accept();  // refused while 姓名 is missing
                QCOMPARE(dialog->result(), int(QDialog::Rejected));
                mapping->mapColumn(1, RosterField::Name);
            }
            dialog->accept();
        });
        find<QPushButton>(room, "importCandidatesButton")->click();
    };
    importOnce(true);
    QVERIFY2(Prompt::shownTexts().contains(QStringLiteral("成功导入考生数据2条。")), qPrintable(Prompt::shownTexts().join(QLatin1Char('|'))));
    Prompt::clearShown();
    importOnce(false);
    QVERIFY2(Prompt::shownTexts().contains(QStringLiteral("成功导入考生数据2条。")), qPrintable(Prompt::shownTexts().join(QLatin1Char('|'))));
    QCOMPARE(a.db->scalar(QStringLiteral("select count(*) from 评委考生 where 类别='考生' and 准考证号 is not null")).toInt(), 2);
    QCOMPARE(a.db->scalar(QStringLiteral("select 姓名 from 评委考生 where 准考证号='30002'")).toString(), QStringLiteral("郑十"));
    // The roster shows each candidate's admission number and sorts by it; the room's heading sorts nothing.
    auto* grid = find<QTableWidget>(room, "rosterGrid");
    QCOMPARE(grid->horizontalHeaderItem(5)->text(), QStringLiteral("准考证号"));
    grid->horizontalHeader()->sectionClicked(5);
    grid->horizontalHeader()->sectionClicked(5);  // descending
    QCOMPARE(grid->item(0, 5)->text(), QStringLiteral("30002"));
    grid->horizontalHeader()->sectionClicked(4);
    QCOMPARE(grid->item(0, 5)->text(), QStringLiteral("30002"));
    Prompt::clearShown();
}

// On a database server the exchange tab offers the server's own backup:
// a pg_dump archive in 备份数据; a file's room has no such button.
void TestExchangeTab::serverIsBackedUpWithItsOwnTool() {
    InterviewFixture room({}, 3);
    room.candidates(QStringLiteral("甲"), 2);
    QTemporaryDir temp;
    auto context = contextFor(room, temp.path());
    ExchangeTab tab(*context, nullptr);
    auto* backup = find<QPushButton>(tab, "ServerBackup");
    QCOMPARE(backup->isHidden(), !room.onServer());
    if (!room.onServer()) return;
    backup->click();  // its progress window, then the message
    QCOMPARE(Prompt::shownTexts().size(), 1);
    QVERIFY2(Prompt::shownTexts().first().startsWith(QStringLiteral("成功备份服务器数据库到")), qPrintable(Prompt::shownTexts().first()));
    const QStringList dumps = QDir(QDir(room.folder()).filePath(QStringLiteral("备份数据"))).entryList({QStringLiteral("*.dump")});
    QCOMPARE(dumps.size(), 1);
    QFile dump(QDir(QDir(room.folder()).filePath(QStringLiteral("备份数据"))).filePath(dumps.first()));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    QCOMPARE(dump.read(5), QByteArray("PGDMP"));  // pg_dump's custom format
    QVERIFY(!Prompt::shownTexts().first().contains(room.server->location.password));
    // A login the server refuses: told in Chinese, no file left behind.
    Prompt::clearShown();
    context->server.password = QStringLiteral("不对的密码");
    backup->click();
    QCOMPARE(Prompt::shownTexts().size(), 1);
    QVERIFY2(Prompt::shownTexts().first().startsWith(QStringLiteral("备份服务器数据库失败")), qPrintable(Prompt::shownTexts().first()));
    QVERIFY(!Prompt::shownTexts().first().contains(QStringLiteral("不对的密码")));
    QCOMPARE(QDir(QDir(room.folder()).filePath(QStringLiteral("备份数据"))).entryList(QDir::Files).size(), 1);
}

QTEST_MAIN(TestExchangeTab)
#include "tst_exchange_tab.moc"
