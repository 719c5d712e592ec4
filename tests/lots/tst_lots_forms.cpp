// The interview morning's forms driven as a scorer would: "抽签定序" with
// lots typed (an admission number scanned, a duplicate named at once) and
// drawn by Kelvor with a fixed seed giving the published order; "分配考场"
// with a share moved to another room before it is stored.
#include "lots/DrawProcedure.h"
#include "lots/OrderDrawDialog.h"
#include "lots/RoomAssignmentDialog.h"
#include "lots/ExaminerDrawDialog.h"
#include "lots/ExaminerDraw.h"
#include "scoring/Publication.h"
#include "support/InterviewFixture.h"
#include "ui/AccessibleNames.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

using namespace kelvor;
using kelvor::test::InterviewFixture;

namespace {

// Both draws made by Kelvor in this file use this one seed. drawnByKelvor depends on it for an
// exact order, so changing a byte means its expected list must be worked out again.
const QByteArray kSeed = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// Ten candidates A01..A10 of one post, entered in reverse order.
QStringList tenCandidates(InterviewFixture& f, const QString& subject) {
    const QStringList records = f.candidates(subject, 10);
    // Admission numbers run against entry order: i = 0 gives the first record A10 and i = 9 gives
    // the last one A01, padded to two digits. A test can then tell sorting by admission number
    // from sorting by entry.
    for (int i = 0; i < 10; ++i)
        f.db->exec(QStringLiteral("update 评委考生 set 准考证号=? where 自动编号=?"),
                   {QStringLiteral("A%1").arg(10 - i, 2, 10, QLatin1Char('0')), records[i]});
    return records;
}

// Reads the number back from the database and not from the dialog, so the checks cover what was
// really stored.
int numberOf(InterviewFixture& f, const QString& admission) {
    return f.db->scalar(QStringLiteral("select 序号 from 评委考生 where 准考证号=?"), {admission}).toInt();
}

template <typename T>
T* child(QDialog& d, const char* name) {
    // findChild searches the whole widget tree and matches both type and object name. A renamed
    // control, or one of another class, stops the run here with its name instead of failing later
    // on a null pointer.
    T* w = d.findChild<T*>(QLatin1String(name));
    if (!w) qFatal("no %s", name);
    return w;
}

}  // namespace

// Each test builds its own fixture, context and dialog, so no test relies on data left by another.
// The shared part is the Prompt script, which Qt Test starts through init before each test
// function and stops through cleanup after it.
class TestLotsForms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Prompt::startScript(); }
    void cleanup() { Prompt::stopScript(); }
    void typedLots();
    void drawnByKelvor();
    void roomsCorrectedThenStored();
    void examinersDrawnIntoRooms();
};

void TestLotsForms::typedLots() {
    InterviewFixture f({}, 3);
    tenCandidates(f, QStringLiteral("综合岗"));
    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    context.currentCode = f.code;
    // This test later requires a non-empty signature on the stored draw; drawnByKelvor sets no
    // signing seed and checks no signature.
    context.sheetSigningSeed = QByteArray(32, '\x05');
    OrderDrawDialog dialog(context, QStringLiteral("综合岗"), nullptr);
    QCOMPARE(unnamedReachableControls(&dialog), QStringList());
    auto* table = child<QTableWidget>(dialog, "lotTable");
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("A01"));

    // The scanned admission number takes the cursor to its lot.
    auto* scan = child<QLineEdit>(dialog, "scanAdmission");
    scan->setText(QStringLiteral("A07"));
    QTest::keyClick(scan, Qt::Key_Return);
    // Rows count from 0 in admission number order, so A07 is row 6. Column 3 holds the typed lot.
    QCOMPARE(table->currentRow(), 6);
    QCOMPARE(table->currentColumn(), 3);
    // Rows 0 to 8 get lots 1 to 9 and row 9, which is A10, gets 1 again. That leaves one
    // duplicate, shared by A01 and A10, and one lot, 10, that nobody holds.
    for (int r = 0; r < 10; ++r) table->item(r, 3)->setText(QString::number(r == 9 ? 1 : r + 1));
    auto* problems = child<QLabel>(dialog, "lotProblems");
    QCOMPARE(problems->text(), QStringLiteral("抽签号1重复：A01、A10\n还没有录入的抽签号：10"));
    child<QPushButton>(dialog, "saveDrawButton")->click();
    QVERIFY(Prompt::shownTexts().last().startsWith(QStringLiteral("抽签号还不完整，不能保存")));
    // A01 was entered last and still has number 10. Its typed lot was 1, so reading 10 shows that
    // the refused save wrote nothing.
    QCOMPARE(numberOf(f, QStringLiteral("A01")), 10);  // nothing stored

    // Giving A10 the free lot 10 cures both problems at once, and the label is expected to clear
    // on the edit itself, before any save.
    table->item(9, 3)->setText(QStringLiteral("10"));
    QVERIFY(problems->text().isEmpty());
    child<QLineEdit>(dialog, "drawSupervisor")->setText(QStringLiteral("李监督"));
    // The answer has to be queued before the click, because saving opens the print preview inside
    // that click. Rejecting the preview does not undo the draw: stored() is still expected to be
    // set afterwards.
    Prompt::answerDialog([](QDialog* preview) { preview->reject(); });
    child<QPushButton>(dialog, "saveDrawButton")->click();
    QCOMPARE(Prompt::shown().last().text, QStringLiteral("PrintPreview"));
    QVERIFY(dialog.stored());
    QCOMPARE(dialog.stored()->way, DrawWay::Typed);
    QVERIFY(!dialog.stored()->signature.isEmpty());
    // Each candidate now holds the lot matching the admission number, so A01 has gone from 10 to
    // 1.
    for (int i = 1; i <= 10; ++i) QCOMPARE(numberOf(f, QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0'))), i);
    QVERIFY(Prompt::unexpected().isEmpty());
}

void TestLotsForms::drawnByKelvor() {
    InterviewFixture f({}, 3);
    tenCandidates(f, QStringLiteral("财务岗"));
    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    context.currentCode = f.code;
    OrderDrawDialog dialog(context, QStringLiteral("财务岗"), nullptr);
    // The seed must be set before the commit button is clicked, since the commitment shown next is
    // compared with the one computed from this seed.
    dialog.setNextSeed(kSeed);
    child<QRadioButton>(dialog, "drawnWay")->setChecked(true);
    QVERIFY(!child<QPushButton>(dialog, "drawButton")->isEnabled());  // no draw before the commitment
    child<QPushButton>(dialog, "commitButton")->click();
    QVERIFY(child<QLabel>(dialog, "commitmentText")->text().contains(drawCommitment(kSeed)));
    QVERIFY(child<QLabel>(dialog, "seedText")->text().isEmpty());  // the seed stays hidden until the draw
    // The digits are typed with a space and expected back as 2718, so the stored form drops the
    // spacing.
    child<QLineEdit>(dialog, "supervisorDigits")->setText(QStringLiteral("27 18"));
    child<QPushButton>(dialog, "drawButton")->click();
    QVERIFY(child<QLabel>(dialog, "seedText")->text().contains(seedText(kSeed)));
    child<QLineEdit>(dialog, "drawSupervisor")->setText(QStringLiteral("李监督"));
    Prompt::answerDialog([](QDialog* preview) { preview->reject(); });
    child<QPushButton>(dialog, "saveDrawButton")->click();
    QVERIFY(dialog.stored());
    QCOMPARE(dialog.stored()->digits, QStringLiteral("2718"));
    // The published test vector: A04 A03 A09 A06 A01 A10 A07 A02 A08 A05.
    const QStringList order{QStringLiteral("A04"), QStringLiteral("A03"), QStringLiteral("A09"), QStringLiteral("A06"),
                            QStringLiteral("A01"), QStringLiteral("A10"), QStringLiteral("A07"), QStringLiteral("A02"),
                            QStringLiteral("A08"), QStringLiteral("A05")};
    // The list is in drawing order: A04 at k = 0 must hold number 1, and A05 at k = 9 number 10.
    for (int k = 0; k < order.size(); ++k) QCOMPARE(numberOf(f, order[k]), k + 1);
    QVERIFY(Prompt::unexpected().isEmpty());
}

void TestLotsForms::roomsCorrectedThenStored() {
    InterviewFixture f({}, 3);
    f.candidates(QStringLiteral("甲岗"), 6);
    f.candidates(QStringLiteral("乙岗"), 4);
    f.candidates(QStringLiteral("丙岗"), 3);
    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    context.currentCode = f.code;
    RoomAssignmentDialog dialog(context, nullptr);
    QCOMPARE(unnamedReachableControls(&dialog), QStringList());
    child<QSpinBox>(dialog, "roomCount")->setValue(2);
    auto* sizes = child<QLabel>(dialog, "roomSizes");
    // With posts of 6, 4 and 3 candidates, the largest fills the first room and the other two
    // share the second, 4 + 3 = 7.
    QCOMPARE(sizes->text(), QStringLiteral("各考场人数：第1考场 6人，第2考场 7人"));
    // The smallest post moved to the first room by hand.
    int third = -1;
    // The row is looked up by subject, so the test does not assume how the plan is sorted. The
    // plan index then serves as the table row, which needs both to keep the same order.
    for (int s = 0; s < dialog.plan().size(); ++s)
        if (dialog.plan()[s].subject == QStringLiteral("丙岗")) third = s;
    qobject_cast<QSpinBox*>(child<QTableWidget>(dialog, "roomPlanTable")->cellWidget(third, 2))->setValue(1);
    // Moving the 3 candidates gives 6 + 3 = 9 and 7 - 3 = 4. The label must follow the edit before
    // anything is saved.
    QCOMPARE(sizes->text(), QStringLiteral("各考场人数：第1考场 9人，第2考场 4人"));
    child<QPushButton>(dialog, "saveRoomsButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 评委考生 where 类别='考生' and 考场='第1考场'")).toInt(), 9);
    QCOMPARE(f.db->scalar(QStringLiteral("select distinct 考场 from 评委考生 where 考试科目='乙岗'")).toString(),
             QStringLiteral("第2考场"));
}

// An examiner list that cannot fill the rooms is named and the draw stays
// off; a list that can is drawn, stored and its record previewed.
void TestLotsForms::examinersDrawnIntoRooms() {
    InterviewFixture f({}, 2);
    f.candidates(QStringLiteral("税务岗"), 2);
    f.candidates(QStringLiteral("财务岗"), 2);
    // Rooms and employers are written straight to the table, before the dialog is built, so this
    // test does not depend on the room assignment form.
    f.db->exec(QStringLiteral("update 评委考生 set 考场='第1考场', 报考单位='市税务局' where 考试科目='税务岗'"));
    f.db->exec(QStringLiteral("update 评委考生 set 考场='第2考场', 报考单位='市财政局' where 考试科目='财务岗'"));
    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    context.currentCode = f.code;
    context.sheetSigningSeed = QByteArray(32, '\x05');
    ExaminerDrawDialog dialog(context, nullptr);
    QCOMPARE(unnamedReachableControls(&dialog), QStringList());
    QCOMPARE(child<QSpinBox>(dialog, "seatsPerRoom")->value(), 2);  // the interview's judges
    const QStringList heading{QStringLiteral("姓名"), QStringLiteral("单位"), QStringLiteral("回避")};
    // The first room's candidates come from 市税务局, which rules out 甲, 乙 and 丙. Only 丁 can sit
    // there, one examiner for two seats.
    dialog.setExaminerRows({heading,
                            {QStringLiteral("甲"), QStringLiteral("市税务局"), QString()},
                            {QStringLiteral("乙"), QStringLiteral("市税务局"), QString()},
                            {QStringLiteral("丙"), QStringLiteral("市税务局"), QString()},
                            {QStringLiteral("丁"), QStringLiteral("市人社局"), QStringLiteral("财务岗")}});
    QCOMPARE(child<QLabel>(dialog, "examinerProblems")->text(),
             QStringLiteral("第1考场需要2位考官，能安排到该考场的只有1位（其余考官与该考场的职位或单位须回避）。"));
    QVERIFY(!child<QPushButton>(dialog, "commitButton")->isEnabled());

    // Moving 丙 to 市人社局 leaves one possible split: 丙 and 丁 in the first room, 甲 and 乙 in the
    // second, as 丁 must avoid 财务岗. The room check below therefore holds whatever the seed.
    dialog.setExaminerRows({heading,
                            {QStringLiteral("甲"), QStringLiteral("市税务局"), QString()},
                            {QStringLiteral("乙"), QStringLiteral("市税务局"), QString()},
                            {QStringLiteral("丙"), QStringLiteral("市人社局"), QString()},
                            {QStringLiteral("丁"), QStringLiteral("市人社局"), QStringLiteral("财务岗")}});
    QVERIFY(child<QLabel>(dialog, "examinerProblems")->text().isEmpty());
    dialog.setNextSeed(kSeed);
    child<QPushButton>(dialog, "commitButton")->click();
    child<QPushButton>(dialog, "drawButton")->click();
    // Two rooms with two seats each make four rows.
    QCOMPARE(child<QTableWidget>(dialog, "placeTable")->rowCount(), 4);
    child<QLineEdit>(dialog, "examinerSupervisor")->setText(QStringLiteral("李监督"));
    Prompt::answerDialog([](QDialog* preview) { preview->reject(); });
    child<QPushButton>(dialog, "saveExaminersButton")->click();
    QVERIFY(dialog.stored());
    // 第1考场 interviews 市税务局's post: its seats hold 丙 and 丁.
    QStringList first;
    for (const SeatedExaminer& e : roomExaminers(*f.db, f.code, QStringLiteral("第1考场"))) first << e.name;
    // Seat order within the room depends on the draw, so the names are sorted before comparing.
    // QString sorts by character code, which puts 丁 before 丙.
    std::sort(first.begin(), first.end());
    QCOMPARE(first, (QStringList{QStringLiteral("丁"), QStringLiteral("丙")}));
    QVERIFY(Prompt::unexpected().isEmpty());
}

// The moc file is included because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestLotsForms)
#include "tst_lots_forms.moc"
