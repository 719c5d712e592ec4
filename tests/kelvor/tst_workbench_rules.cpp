/*
 * Exercises the rules for interviews, structure items, roster rows, marks and publication against
 * a real database. Test slots that touch the database build their own in a local TempDatabase or
 * InterviewFixture, so no rows pass from one slot to another. A test puts rows in through the rule
 * functions or the demo helpers, calls the rule under test, then reads back through the loaders or
 * plain SQL. Refusals travel as DbError exceptions, which refusal() turns into text, and a test
 * usually checks after a refusal that the stored rows stayed as they were.
 */
#include "store/Interviews.h"
#include "scoring/Marks.h"
#include "store/Schema.h"
#include "grid/GridLayoutSection.h"
#include "setup/InterviewSetup.h"
#include "entry/MarksSheet.h"
#include "roster/Roster.h"
#include "scoring/Tally.h"
#include "scoring/Journal.h"
#include "scoring/Publication.h"
#include "links/IniFile.h"
#include "support/InterviewFixture.h"

#include <QTest>

using namespace kelvor;

namespace {
// Passed to the roster edits and deletes below. The third string is the operation, and
// modifyRecord extends it with what changed, so the journal shows 修改考生 followed by a bracketed
// list of fields.
const ChangeSource kHere{QStringLiteral("2026-12-12 09:30:00"), QStringLiteral("本机"), QStringLiteral("修改考生")};
}  // namespace
using kelvor::test::InterviewFixture;
using kelvor::test::TempDatabase;

namespace {

// The table name goes in through arg() because SQL cannot bind an identifier; the interview code
// is bound as a value. It fits tables that have a 面试代号 column.
int rows(Database& db, const QString& table, const QString& code) {
    return db.scalar(QStringLiteral("select count(*) from %1 where 面试代号=?").arg(table), {code}).toInt();
}

// Runs the action and gives the refusal's message. An empty result means that nothing was thrown,
// so comparing with a message also fails when the action wrongly succeeds. Exceptions other than
// DbError pass through and end the test.
QString refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const DbError& e) {
        // A database error of another kind gets a prefix, so it can't equal an expected refusal
        // text and shows up as an engine failure in the test output.
        return e.kind() == DbError::Kind::Refused ? e.message() : QStringLiteral("engine: ") + e.message();
    }
    return QString();
}

// Reloads the roster on each call, so it shows what is stored now, not what an earlier copy held.
// A record that isn't found gives a default-constructed row, not an error.
RosterRow rowOf(Database& db, const QString& code, const QString& kind, const QString& record) {
    for (const RosterRow& r : loadRoster(db, code, kind))
        if (r.record == record) return r;
    return {};
}

}  // namespace

// Each private slot is one test case. The slot ending in _data feeds its rows to the slot of the
// same name, which runs once per row.
class TestWorkbenchRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addingInterviews();
    void deletingAnInterviewRemovesAllItsRows();
    void structureItems();
    void structureLocksAfterAStructuredSave();
    void batchAddRules();
    void modifyMarkedCandidate();
    void modifyUnmarkedJudgeCarriesItsMarkRows();
    void writtenMarkAlone();
    void publishedCandidatesSignedFieldsNeedBothPins();
    void duplicateNumbersAreRefused_data();
    void duplicateNumbersAreRefused();
    void deleting();
    void openCandidateMarksCreatesJudgeRowsInPlace();
    void gridLayoutSectionsAreErased();
};

// An interview's code is its creation time written as digits: 2026-12-12 09:30:00 gives
// 20261212093000. When that code is taken the next second is used, so the second interview ends in
// 01.
void TestWorkbenchRules::addingInterviews() {
    TempDatabase t;
    const QString first = addInterview(*t.db, t.clock, QStringLiteral("甲面试"), 60, 40);
    QCOMPARE(first, QStringLiteral("20261212093000"));
    // A second interview within the same second still gets a code of its own.
    const QString second = addInterview(*t.db, t.clock, QStringLiteral("乙面试"), 100, 0);
    QCOMPARE(second, QStringLiteral("20261212093001"));
    // Joining the two percentages in SQL checks both columns, and their order, with one
    // comparison.
    QCOMPARE(t.db->scalar(QStringLiteral("select 占分比 || '/' || 笔试比 from 面试名称 where 面试代号=?"), {first})
                 .toString(),
             QStringLiteral("60/40"));
    QCOMPARE(t.db->scalar(QStringLiteral("select 占分比 || '/' || 笔试比 from 面试名称 where 面试代号=?"), {second})
                 .toString(),
             QStringLiteral("100/0"));
    QCOMPARE(refusal([&] { addInterview(*t.db, t.clock, QStringLiteral("乙面试"), 60, 40); }),
             QStringLiteral("已经存在该面试名称，请重新输入！"));
    QCOMPARE(refusal([&] { addInterview(*t.db, t.clock, QStringLiteral("丙面试"), 0, 0); }),
             QStringLiteral("面试和笔试百分比不能均为0，请输入面试和笔试成绩占总成绩的百分比！"));
    // Still two interviews: neither the duplicate name nor the pair of zero percentages left a row
    // behind.
    QCOMPARE(loadInterviews(*t.db).size(), 2);
    QCOMPARE(loadInterviews(*t.db).first().code, second);  // newest first
}

// The marks are saved before the delete so that there is more than the roster to remove. The
// second interview shows that the delete is limited to one code: its two judges must survive.
void TestWorkbenchRules::deletingAnInterviewRemovesAllItsRows() {
    InterviewFixture f({50, 50}, 3);
    const QString record = f.candidates(QStringLiteral("甲"), 2).first();
    f.save(record, {{QString(), QStringLiteral("8"), QStringLiteral("9")}});
    const QString other = demo::addInterview(*f.db, f.clock.now().addSecs(5), QStringLiteral("另一面试"), 100, 0);
    demo::addJudges(*f.db, f.clock, other, 2);
    deleteInterview(*f.db, f.code, {QStringLiteral("2026-12-12 09:30:00"), QStringLiteral("本机"), QStringLiteral("删除面试")});
    // These tables are all filtered by the same interview code, so one leftover row in any of them
    // fails the loop.
    for (const char16_t* table : {u"面试名称", u"结构字段", u"评委考生", u"考官打分", u"考生得分", u"结构得分"})
        QCOMPARE(rows(*f.db, QString::fromUtf16(table), f.code), 0);
    QCOMPARE(rows(*f.db, QStringLiteral("评委考生"), other), 2);
}

// saveStructureItem adds an item when its number is new and changes it when the number exists. The
// duplicate-name rule applies to adding: number 3 may not take the name of item 1, but item 2 may
// be renamed to it.
void TestWorkbenchRules::structureItems() {
    TempDatabase t;
    const QString code = addInterview(*t.db, t.clock, QStringLiteral("结构"), 100, 0);
    saveStructureItem(*t.db, code, 1, QStringLiteral("综合分析"), 40);
    saveStructureItem(*t.db, code, 2, QStringLiteral("言语表达"), 60);
    QCOMPARE(refusal([&] { saveStructureItem(*t.db, code, 3, QStringLiteral("综合分析"), 10); }),
             QStringLiteral("您已经录入了该面试的结构显示名称，不能再增加此结构名称了！"));
    QCOMPARE(refusal([&] { saveStructureItem(*t.db, code, 3, QString(), 10); }),
             QStringLiteral("您还没有录入面试结构的显示名称，请先录入显示名称！"));
    // Changing an item may give it another item's name.
    saveStructureItem(*t.db, code, 2, QStringLiteral("综合分析"), 55);
    const QVector<StructureItem> items = loadStructureItems(*t.db, code);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[1].name, QStringLiteral("综合分析"));
    QCOMPARE(items[1].weight, 55);
    deleteStructureItem(*t.db, code, 1);
    QCOMPARE(loadStructureItems(*t.db, code).size(), 1);
    // One item, number 2, is left at this point. The loop adds kStructureMarkColumns - 1 more,
    // numbered from 12 to stay clear of it, which fills the limit exactly. The next new item is
    // the one refused.
    for (int k = 2; k <= kStructureMarkColumns; ++k) saveStructureItem(*t.db, code, k + 10, QStringLiteral("项%1").arg(k), 5);
    QVERIFY(refusal([&] { saveStructureItem(*t.db, code, 99, QStringLiteral("多余"), 5); }).contains(QStringLiteral("最多")));
}

// Structure items can be changed until marks per item have been saved; after that, adding and
// deleting are both refused. Item 3 is added and removed first to show that the lock comes from
// the save and not from the items being there.
void TestWorkbenchRules::structureLocksAfterAStructuredSave() {
    InterviewFixture f({50, 50}, 2);
    const QString record = f.candidates(QStringLiteral("甲"), 1).first();
    saveStructureItem(*f.db, f.code, 3, QStringLiteral("新增"), 10);  // unlocked so far
    deleteStructureItem(*f.db, f.code, 3);
    // One judge's row: the total is left empty, then come the marks for the two items. Item 3 had
    // to be gone by now for the row to match the structure.
    f.save(record, {{QString(), QStringLiteral("8"), QStringLiteral("9")}});
    QVERIFY(structureLocked(*f.db, f.code));
    QCOMPARE(refusal([&] { saveStructureItem(*f.db, f.code, 3, QStringLiteral("新增"), 10); }),
             QStringLiteral("您已经录入了该面试的结构分，不能再增加修改面试结构了！"));
    QCOMPARE(refusal([&] { deleteStructureItem(*f.db, f.code, 1); }),
             QStringLiteral("您已经录入了该面试的结构分，不能再删除面试结构了！"));
    // The two items of the fixture are untouched by the refused add and the refused delete.
    QCOMPARE(loadStructureItems(*f.db, f.code).size(), 2);
}

// Covers the numbering of a batch, the refusal of a second batch for the same group, and the limit
// on judges. Judges form one group per interview, while candidates form one group per subject,
// which is why B can be added after A.
void TestWorkbenchRules::batchAddRules() {
    TempDatabase t;
    const QString code = addInterview(*t.db, t.clock, QStringLiteral("批量"), 60, 40);
    const QStringList judges = batchAdd(*t.db, t.clock, code, kJudgeKind, QString(), 3);
    const QStringList a = batchAdd(*t.db, t.clock, code, kCandidateKind, QStringLiteral("A"), 3);
    // Record numbers are the date plus a four-digit counter shared by judges and candidates. The
    // three judges came first, so the candidates start at 0004.
    QCOMPARE(a, (QStringList{QStringLiteral("202612120004"), QStringLiteral("202612120005"),
                             QStringLiteral("202612120006")}));
    const QVector<RosterRow> roster = loadRoster(*t.db, code, kCandidateKind);
    QCOMPARE(roster.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Unlike the record number, the roster number starts again at 1 for the candidates, and
        // the written mark starts as 0.
        QCOMPARE(roster[i].number, i + 1);
        QCOMPARE(roster[i].written, QStringLiteral("0"));
    }
    QStringList names;
    for (const RosterRow& r : loadRoster(*t.db, code, kJudgeKind)) names << r.name;
    QCOMPARE(names, (QStringList{QStringLiteral("评委1"), QStringLiteral("评委2"), QStringLiteral("评委3")}));
    QCOMPARE(refusal([&] { batchAdd(*t.db, t.clock, code, kCandidateKind, QStringLiteral("A"), 2); }),
             QStringLiteral("该面试的考生数据已经录入，不能重复录入，请先删除后再录"));
    QCOMPARE(refusal([&] { batchAdd(*t.db, t.clock, code, kJudgeKind, QString(), 2); }),
             QStringLiteral("该面试的评委数据已经录入，不能重复录入，请先删除后再录"));
    // The missing subject is reported although the interview already has candidates in A.
    QCOMPARE(refusal([&] { batchAdd(*t.db, t.clock, code, kCandidateKind, QString(), 2); }),
             QStringLiteral("考试科目没有录入，无法增加，录入后重试"));
    batchAdd(*t.db, t.clock, code, kCandidateKind, QStringLiteral("B"), 2);
    // Subject B counts from 1 again, so its second candidate is number 2 and not 5.
    QCOMPARE(loadRoster(*t.db, code, kCandidateKind).last().number, 2);
    QCOMPARE(loadSubjects(*t.db, code), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // The availability check agrees with batchAdd: B has candidates now, C has none.
    QVERIFY(!batchAddAvailable(*t.db, code, kCandidateKind, QStringLiteral("B")));
    QVERIFY(batchAddAvailable(*t.db, code, kCandidateKind, QStringLiteral("C")));

    const QString structured = addInterview(*t.db, t.clock, QStringLiteral("结构化"), 100, 0);
    saveStructureItem(*t.db, structured, 1, QStringLiteral("要素"), 100);
    // One judge more than there are mark columns. The check looks for the limit in the message, so
    // it follows the constant if that changes.
    QVERIFY(refusal([&] { batchAdd(*t.db, t.clock, structured, kJudgeKind, QString(), kJudgeMarkColumns + 1); })
                .contains(QString::number(kJudgeMarkColumns)));
    // The refused batch is all or nothing: no judge was added up to the limit.
    QCOMPARE(rows(*t.db, QStringLiteral("评委考生"), structured), 0);
}

// Once a candidate has marks, an edit can change its subject, name and written mark but not its
// number. The asked number 7 is therefore ignored, and the duplicate check uses the kept number 1.
// The fixture has no structure items, one judge, and weights of 60 for the interview and 40 for
// the written mark.
void TestWorkbenchRules::modifyMarkedCandidate() {
    InterviewFixture f({}, 1, 60, 40);
    const QStringList a = f.candidates(QStringLiteral("A"), 3);
    const QStringList b = f.candidates(QStringLiteral("B"), 2);
    f.saveTotals(a[0], {QStringLiteral("90")});
    f.saveTotals(a[1], {QStringLiteral("80")});
    f.saveTotals(b[0], {QStringLiteral("85")});
    // Moving a marked candidate keeps its number: into B, where 1 is taken, the move is refused.
    QCOMPARE(refusal([&] {
                 modifyRecord(*f.db, f.code, 60, 40,
                              {a[0], kCandidateKind, QStringLiteral("B"), 7, QStringLiteral("张三"), QStringLiteral("50")},
                              kHere);
             }),
             QStringLiteral("考试科目“B”中已经存在序号为1的考生，请换一个序号！"));
    // The refused move stored nothing, so the candidate is still in A.
    QCOMPARE(rowOf(*f.db, f.code, kCandidateKind, a[0]).subject, QStringLiteral("A"));
    // Into C, where 1 is free: the number stays 1, the move and the name are stored.
    const ModifyOutcome outcome = modifyRecord(
        *f.db, f.code, 60, 40, {a[0], kCandidateKind, QStringLiteral("C"), 7, QStringLiteral("张三"), QStringLiteral("50")},
        kHere);
    // Tells the caller that the asked number was not applied although the rest of the edit was.
    QVERIFY(outcome.numberKept);
    // b[1] has no marks, so here the asked number does count, and number 1 in B belongs to b[0].
    QCOMPARE(refusal([&] {
                 modifyRecord(*f.db, f.code, 60, 40,
                              {b[1], kCandidateKind, QStringLiteral("B"), 1, QString(), QStringLiteral("0")}, kHere);
             }),
             QStringLiteral("考试科目“B”中已经存在序号为1的考生，请换一个序号！"));
    // Read again after the edit, as the outcome says nothing about the stored subject, number and
    // name.
    const RosterRow moved = rowOf(*f.db, f.code, kCandidateKind, a[0]);
    QCOMPARE(moved.subject, QStringLiteral("C"));
    QCOMPARE(moved.number, 1);
    QCOMPARE(moved.name, QStringLiteral("张三"));
    QCOMPARE(f.result(a[0], QStringLiteral("总成绩")).toDouble(), 74.0);  // (50*40 + 90*60) / 100
    QCOMPARE(f.result(a[0], QStringLiteral("排名")).toInt(), 1);          // first in C now
    QCOMPARE(f.result(a[1], QStringLiteral("排名")).toInt(), 1);          // A closed up
    // The written mark's change is journalled with the totals it moved.
    const QVector<JournalRow> history = candidateHistory(*f.db, f.code, a[0]);
    // The journal row names what the roster edit changed.
    QCOMPARE(history.last().change.operation, QStringLiteral("修改考生（姓名：→张三；考试科目：A→C）"));
    // The journal row is filed under the subject the candidate moved to, not the one it left.
    QCOMPARE(history.last().subject, QStringLiteral("C"));
}

// Mark rows refer to a judge by number, not by record, so renumbering a judge must renumber its
// rows in 考官打分 too. Otherwise the candidate's sheet would hold a row for a judge 3 that no longer
// exists.
void TestWorkbenchRules::modifyUnmarkedJudgeCarriesItsMarkRows() {
    InterviewFixture f({}, 3);
    const QString record = f.candidates(QStringLiteral("A"), 1).first();
    const QVector<RosterRow> judges = loadRoster(*f.db, f.code, kJudgeKind);
    const RosterRow third = judges[2];
    modifyRecord(*f.db, f.code, 60, 40, {third.record, kJudgeKind, QString(), 9, QStringLiteral("王评委"), QString()},
                 kHere);
    // The row went along to number 9, and the next check shows that it was moved and not copied.
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 考官打分 where 考生序号=? and 评委序号=9"), {record}).toInt(),
             1);
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 考官打分 where 考生序号=? and 评委序号=3"), {record}).toInt(),
             0);
    // Once a judge has marked, its number stays.
    f.saveTotals(record, {QStringLiteral("80"), QStringLiteral("80"), QStringLiteral("80")});
    const ModifyOutcome outcome =
        modifyRecord(*f.db, f.code, 60, 40, {third.record, kJudgeKind, QString(), 4, QStringLiteral("李评委"), QString()},
                     kHere);
    // The number stays 9 and not the asked 4, but the new name is still stored: a kept number does
    // not refuse the whole edit.
    QVERIFY(outcome.numberKept);
    QCOMPARE(rowOf(*f.db, f.code, kJudgeKind, third.record).number, 9);
    QCOMPARE(rowOf(*f.db, f.code, kJudgeKind, third.record).name, QStringLiteral("李评委"));
}

// A written mark without an interview mark is stored but makes no total. The total stays 0 and not
// 88.5 * 40 / 100 = 35.4, and rank 0 means not ranked.
void TestWorkbenchRules::writtenMarkAlone() {
    InterviewFixture f({}, 1, 60, 40);
    const QString record = f.candidates(QStringLiteral("A"), 1).first();
    modifyRecord(*f.db, f.code, 60, 40, {record, kCandidateKind, QStringLiteral("A"), 1, QString(), QStringLiteral("88.5")},
                 kHere);
    QCOMPARE(f.result(record, QStringLiteral("笔试得分")).toDouble(), 88.5);
    QCOMPARE(f.result(record, QStringLiteral("总成绩")).toDouble(), 0.0);
    QCOMPARE(f.result(record, QStringLiteral("排名")).toInt(), 0);
}

// The rule holds for judges and candidates alike, so the same test runs once for each kind.
void TestWorkbenchRules::duplicateNumbersAreRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("judge") << kJudgeKind;
    QTest::newRow("candidate") << kCandidateKind;
}

// There are two judges and two candidates in A, so number 2 is taken in either kind when the first
// row asks for it.
void TestWorkbenchRules::duplicateNumbersAreRefused() {
    QFETCH(QString, kind);
    InterviewFixture f({}, 2);
    f.candidates(QStringLiteral("A"), 2);
    const RosterRow first = loadRoster(*f.db, f.code, kind).first();
    // Number and name are joined because the edit changes both: a refusal that had still saved the
    // name would show here.
    const QString before = QString::number(first.number) + first.name;
    const QString message = refusal([&] {
        modifyRecord(*f.db, f.code, 60, 40, {first.record, kind, first.subject, 2, QStringLiteral("新名"), QStringLiteral("1")},
                     kHere);
    });
    // Compares just the part of the message that both kinds share.
    QVERIFY2(message.contains(QStringLiteral("已经存在序号为2")), qPrintable(message));
    const RosterRow after = rowOf(*f.db, f.code, kind, first.record);
    QCOMPARE(QString::number(after.number) + after.name, before);
}

// A judge or candidate with a saved mark can't be deleted; one without can, and its empty rows go
// too. The save below sets up both cases at once.
void TestWorkbenchRules::deleting() {
    InterviewFixture f({}, 2);
    const QStringList a = f.candidates(QStringLiteral("A"), 2);
    // Judge 1 marks the first candidate and judge 2 leaves it empty. That protects judge 1 and
    // a[0], while judge 2 and a[1] stay deletable.
    f.saveTotals(a[0], {QStringLiteral("80"), QString()});
    const QVector<RosterRow> judges = loadRoster(*f.db, f.code, kJudgeKind);
    const QString marked = QStringLiteral("已经存在该评委的打分记录，禁止删除评委或考生记录!");
    QCOMPARE(refusal([&] { deleteRecord(*f.db, f.code, judges[0], kHere); }), marked);
    QCOMPARE(refusal([&] { deleteRecord(*f.db, f.code, rowOf(*f.db, f.code, kCandidateKind, a[0]), kHere); }), marked);

    deleteRecord(*f.db, f.code, judges[1], kHere);  // never marked anyone: its empty rows go with it
    // No candidate is named in the query, so judge 2 must be gone from the rows of both
    // candidates.
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 考官打分 where 评委序号=2")).toInt(), 0);
    deleteRecord(*f.db, f.code, rowOf(*f.db, f.code, kCandidateKind, a[1]), kHere);
    // The same record value is stored under different columns: 自动编号 in the roster table, 考生序号 in
    // the two mark tables. Hence the column is chosen per table.
    for (const char16_t* table : {u"评委考生", u"考生得分", u"考官打分"})
        QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from %1 where %2=?")
                                  .arg(QString::fromUtf16(table),
                                       QString::fromUtf16(table) == QStringLiteral("评委考生") ? QStringLiteral("自动编号")
                                                                                             : QStringLiteral("考生序号")),
                              {a[1]})
                     .toInt(),
                 0);
}

// Opening a candidate's sheet adds the mark rows that judges still lack, in order of judge number,
// and leaves existing rows alone. Later the test saves one judge's marks to see how unmarked
// judges count.
void TestWorkbenchRules::openCandidateMarksCreatesJudgeRowsInPlace() {
    InterviewFixture f({40, 60}, 2);
    const QString record = demo::addCandidates(*f.db, f.clock, f.code, QStringLiteral("A"), 1).first();
    MarksSheet sheet = OpenCandidateMarks(*f.db, f.code, record);
    QCOMPARE(sheet.judgeNumbers, (QVector<int>{1, 2}));
    // An item's heading carries its weight, and the columns follow the order judge number, total,
    // items.
    QCOMPARE(sheet.headings, (QStringList{QStringLiteral("评委序号"), QStringLiteral("面试总分"),
                                          QStringLiteral("要素1(40%)"), QStringLiteral("要素2(60%)")}));
    // A judge added later takes its place by number; opening twice adds nothing more.
    f.db->exec(QStringLiteral("update 评委考生 set 序号=3 where 类别='评委' and 序号=2"));
    // The roster and the mark rows are renumbered together, because the number is what links them.
    // This frees number 2 for the judge inserted next.
    f.db->exec(QStringLiteral("update 考官打分 set 评委序号=3 where 评委序号=2"));
    // Inserted by plain SQL, so the new judge has no mark row until the sheet is opened.
    f.db->exec(QStringLiteral("insert into 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号) values ('x1', ?, '评委', '', 2)"),
               {f.code});
    OpenCandidateMarks(*f.db, f.code, record);
    sheet = OpenCandidateMarks(*f.db, f.code, record);
    QCOMPARE(sheet.judgeNumbers, (QVector<int>{1, 2, 3}));
    // Before any save the cells are empty, which is different from a mark of 0.
    QCOMPARE(sheet.rows[0], (QStringList{QString(), QString(), QString()}));

    f.save(record, {{QString(), QStringLiteral("8"), QStringLiteral("9")}, {}, {}});
    sheet = loadMarksSheet(*f.db, f.code, record);
    // The total is worked out from the item marks, which are out of ten: 8 * 40% + 9 * 60% = 8.6,
    // and times ten that is 86.
    QCOMPARE(sheet.rows[0], (QStringList{QStringLiteral("86"), QStringLiteral("8"), QStringLiteral("9")}));
    // Saving turns the empty rows of the other judges into zeros.
    QCOMPARE(sheet.rows[1], (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
    // Those zero rows don't count as marks: the result is the one judge's 86, not 86 / 3.
    QCOMPARE(sheet.finalMark, QStringLiteral("86"));
    QCOMPARE(sheet.rank, QStringLiteral("1"));
}

// With false GridLayoutSection tells whether a section exists; with true it erases it. Erasing the
// judge layout must leave the structure layout of the same interview in place.
void TestWorkbenchRules::gridLayoutSectionsAreErased() {
    QTemporaryDir dir;
    IniFile ini(QDir(dir.path()).filePath(kGridIniFileName));
    ini.setValue(judgeLayoutSection(QStringLiteral("c1")), QStringLiteral("Columns"), QStringLiteral("1"));
    ini.setValue(structureLayoutSection(QStringLiteral("c1")), QStringLiteral("Columns"), QStringLiteral("2"));
    QVERIFY(GridLayoutSection(dir.path(), false, judgeLayoutSection(QStringLiteral("c1"))));
    QVERIFY(GridLayoutSection(dir.path(), true, judgeLayoutSection(QStringLiteral("c1"))));
    QVERIFY(!GridLayoutSection(dir.path(), false, judgeLayoutSection(QStringLiteral("c1"))));
    QVERIFY(GridLayoutSection(dir.path(), false, structureLayoutSection(QStringLiteral("c1"))));
    // Erasing a section that was never there counts as success, so callers need not look first.
    QVERIFY(GridLayoutSection(dir.path(), true, QStringLiteral("没有这一节")));
}

// A published candidate's name, number and subject are printed and signed
// on its sheet: changing one needs both people's consent, and is journalled
// with both names and what changed. A room change of that candidate, which
// no sheet signs, needs none (and is journalled too).
void TestWorkbenchRules::publishedCandidatesSignedFieldsNeedBothPins() {
    InterviewFixture f({}, 3);
    const QStringList a = f.candidates(QStringLiteral("甲"), 2, {70, 80});
    // Both candidates get marks from all three judges before their subject is published.
    for (const QString& record : a) {
        TallyRequest rq = f.request(record, QVector<QStringList>(3, {QStringLiteral("80")}));
        rq.change = ChangeSource{QStringLiteral("2026-12-12 09:30:00"), QStringLiteral("本机"), QStringLiteral("保存")};
        tallyCandidate(*f.db, rq);
    }
    // The two people's names and PINs must be stored first, because publishing and consent are
    // both given those PINs.
    setPublicationPin(*f.db, kChiefExaminer, QStringLiteral("王主考"), QStringLiteral("1357"));
    setPublicationPin(*f.db, kSupervisor, QStringLiteral("李监督"), QStringLiteral("2468"));
    publishSubject(*f.db, f.code, QStringLiteral("甲"), QStringLiteral("1357"), QStringLiteral("2468"),
                   QStringLiteral("2026-12-12 12:00:00"));
    const ChangeSource here{QStringLiteral("2026-12-12 12:30:00"), QStringLiteral("本机"), QStringLiteral("修改考生")};
    // An edit carries the whole row, so the unchanged fields repeat the stored values. Here the
    // name alone differs, which makes it the cause of the refusal.
    const RosterEdit renamed{a[0], kCandidateKind, QStringLiteral("甲"), 1, QStringLiteral("别人"), QStringLiteral("70")};
    QVERIFY(editNeedsPublicationConsent(*f.db, f.code, renamed));
    QCOMPARE(refusal([&] { modifyRecord(*f.db, f.code, 60, 40, renamed, here); }), publishedRefusal(QStringLiteral("甲")));
    QCOMPARE(rowOf(*f.db, f.code, kCandidateKind, a[0]).name, QString());
    // The refusal names 甲, the published subject the candidate would leave, not the subject it
    // would enter.
    const RosterEdit moved{a[0], kCandidateKind, QStringLiteral("乙"), 1, QString(), QStringLiteral("70")};
    QCOMPARE(refusal([&] { modifyRecord(*f.db, f.code, 60, 40, moved, here); }), publishedRefusal(QStringLiteral("甲")));
    const RosterEdit roomOnly{a[1], kCandidateKind, QStringLiteral("甲"), 2, QString(), QStringLiteral("80"), QStringLiteral("二考场")};
    QVERIFY(!editNeedsPublicationConsent(*f.db, f.code, roomOnly));
    // Consent is built from both PINs and a reason, and is handed to the edit as an optional last
    // argument.
    const PublishedChangeConsent consent =
        consentToChange(*f.db, QStringLiteral("1357"), QStringLiteral("2468"), QStringLiteral("姓名录错"));
    // The very edit refused above now goes through, so the consent is what made the difference.
    modifyRecord(*f.db, f.code, 60, 40, renamed, here, &consent);
    QCOMPARE(rowOf(*f.db, f.code, kCandidateKind, a[0]).name, QStringLiteral("别人"));
    const JournalRow last = *lastChangeOf(*f.db, f.code, a[0]);
    QCOMPARE(last.change.operation, QStringLiteral("修改考生（姓名：→别人）"));
    // The operation text keeps to what changed; the two names and the reason go into the source
    // field.
    QVERIFY(last.change.source.contains(QStringLiteral("主考官王主考、监督员李监督同意（理由：姓名录错）")));
}

// Nothing here opens a window, so the tests run without a display.
QTEST_GUILESS_MAIN(TestWorkbenchRules)
#include "tst_workbench_rules.moc"
