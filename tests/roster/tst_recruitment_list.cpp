// A recruitment office's list imported as it comes: its columns mapped, its
// candidates stored with their admission numbers, a second import of the
// same list updating them, and a list with problems refused whole.
#include "exchange/CandidateWorkbook.h"
#include "files/Workbook.h"
#include "links/Gbk.h"
#include "roster/RecruitmentList.h"
#include "store/Database.h"
#include "support/InterviewFixture.h"
#include "support/Refusal.h"
#include "support/XlsFile.h"

#include <QTemporaryDir>

#include <QTest>

using namespace kelvor;
using test::InterviewFixture;

namespace {

// The list as the recruitment system exports it: its own headings and order, no 序号.
QByteArray recruitmentCsv(const QString& writtenOfSecond = QStringLiteral("71.5"),
                          const QString& postOfThird = QStringLiteral("综合管理岗")) {
    // Four candidates in two posts. The two-argument arg() fills %1 and %2 in one pass and adds no
    // quotes, so a value that holds a comma must bring its own, as the quoted post in
    // theSameListAgainUpdates does. postOfThird goes into the row of 10103, which is fourth in the
    // list but third in its default post.
    return toGbk(QStringLiteral("准考证号,姓名,性别,报考单位,报考职位,职位代码,笔试总成绩,身份证号\r\n"
                                "10101,张三,男,市财政局,综合管理岗,0101,68,110101199001011234\r\n"
                                "10102,\"李四\",女,市财政局,综合管理岗,0101,%1,110101199202022345\r\n"
                                "10201,王五,男,市审计局,\"审计,一岗\",0201,75,11010119930303345X\r\n"
                                "10103,赵六,女,市财政局,%2,0101,70,110101199404044567\r\n")
                     .arg(writtenOfSecond, postOfThird));
}

// Takes the bytes through the whole import and returns the count that ImportCandidateWorkbook
// gives. The first row must hold the headings, because the mapping is made from it, so the bytes
// must yield at least one row.
int importList(InterviewFixture& f, const QByteArray& csv, bool keepIds = false) {
    const QVector<QStringList> list = readCsvRows(csv);

    // The list is first turned into workbook rows against the open database, then imported. A
    // refusal from either step reaches the caller.
    const QVector<QStringList> rows = workbookRowsOfList(*f.db, f.code, list, recognisedMapping(list.first()), keepIds);
    return ImportCandidateWorkbook(*f.db, f.clock, f.code, f.interviewPercent, f.writtenPercent, rows);
}

// A column name cannot be bound as a parameter, so it is put into the SQL text and must be a plain
// literal from the test. The admission number is bound.
QString field(InterviewFixture& f, const QString& admission, const QString& column) {
    return f.db->scalar(QStringLiteral("select %1 from 评委考生 where 准考证号=?").arg(column), {admission}).toString();
}

}  // namespace

// Each slot that needs a database builds its own InterviewFixture, so no slot relies on rows left
// by another.
class TestRecruitmentList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aListGoesInAsItComes();
    void theSameListAgainUpdates();
    // Qt Test pairs this slot with the one of the same name without _data and runs that one once
    // for each row added here.
    void problemsAreNamedAndNothingIsWritten_data();
    void problemsAreNamedAndNothingIsWritten();
    void theTemplateIsKnown();
    void anXlsListGoesInToo();
};

void TestRecruitmentList::aListGoesInAsItComes() {
    InterviewFixture f({}, 3);
    // Four candidate rows; the heading row is not counted.
    QCOMPARE(importList(f, recruitmentCsv()), 4);
    QCOMPARE(field(f, QStringLiteral("10102"), QStringLiteral("姓名")), QStringLiteral("李四"));
    QCOMPARE(field(f, QStringLiteral("10102"), QStringLiteral("性别")), QStringLiteral("女"));
    QCOMPARE(field(f, QStringLiteral("10102"), QStringLiteral("报考单位")), QStringLiteral("市财政局"));
    // Compared as text because the leading zero matters: a code stored as a number would come back
    // as 101.
    QCOMPARE(field(f, QStringLiteral("10102"), QStringLiteral("职位代码")), QStringLiteral("0101"));
    // The comma inside the quoted field must not split it, or the columns to its right would each
    // shift by one.
    QCOMPARE(field(f, QStringLiteral("10201"), QStringLiteral("考试科目")), QStringLiteral("审计,一岗"));
    // 序号 in the list's order within each post; 身份证号 not kept unless asked.
    QCOMPARE(field(f, QStringLiteral("10101"), QStringLiteral("序号")), QStringLiteral("1"));
    // 10103 stands fourth in the list but third in 综合管理岗, as 10201 between them belongs to the
    // other post and starts that post's count at 1.
    QCOMPARE(field(f, QStringLiteral("10103"), QStringLiteral("序号")), QStringLiteral("3"));
    QCOMPARE(field(f, QStringLiteral("10201"), QStringLiteral("序号")), QStringLiteral("1"));
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 评委考生 where 身份证号 is not null")).toInt(), 0);
    // The written mark is kept with the results, which are looked up by the candidate's 自动编号 and
    // not by the admission number.
    const QString record = field(f, QStringLiteral("10102"), QStringLiteral("自动编号"));
    QCOMPARE(f.result(record, QStringLiteral("笔试得分")).toDouble(), 71.5);
}

void TestRecruitmentList::theSameListAgainUpdates() {
    InterviewFixture f({}, 3);
    importList(f, recruitmentCsv());
    // Again, with a written mark corrected and a candidate moved to another post; IDs kept this time.
    QCOMPARE(importList(f, recruitmentCsv(QStringLiteral("73"), QStringLiteral("\"审计,一岗\"")), true), 4);
    // Still 4 and not 8: the second import finds the stored candidates by admission number and
    // updates them.
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 评委考生 where 类别='考生'")).toInt(), 4);
    const QString record = field(f, QStringLiteral("10102"), QStringLiteral("自动编号"));
    QCOMPARE(f.result(record, QStringLiteral("笔试得分")).toDouble(), 73.0);
    // 10103 leaves 综合管理岗, where it was 3, for the post in which 10201 already holds 1. It
    // therefore gets 2 and does not carry its old number along.
    QCOMPARE(field(f, QStringLiteral("10103"), QStringLiteral("考试科目")), QStringLiteral("审计,一岗"));
    QCOMPARE(field(f, QStringLiteral("10103"), QStringLiteral("序号")), QStringLiteral("2"));  // the next free one there
    QCOMPARE(field(f, QStringLiteral("10101"), QStringLiteral("序号")), QStringLiteral("1"));  // kept
    // The first import left this column null. Asking for the IDs the second time fills it in on a
    // candidate who already exists.
    QCOMPARE(field(f, QStringLiteral("10201"), QStringLiteral("身份证号")), QStringLiteral("11010119930303345X"));
}

void TestRecruitmentList::problemsAreNamedAndNothingIsWritten_data() {
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("named");
    const QString head = QStringLiteral("准考证号,姓名,报考职位,笔试成绩,身份证号\n");
    QTest::newRow("a duplicate admission number")
        << head + QStringLiteral("1,甲,岗,60,\n2,乙,岗,61,\n1,丙,岗,62,\n") << QStringLiteral("第4行与第2行的准考证号相同（1）");
    QTest::newRow("a missing name") << head + QStringLiteral("1,甲,岗,60,\n2,,岗,61,\n") << QStringLiteral("第3行没有姓名");
    // The heading 报考职位 is mapped to 考试科目, and the message gives both names so that the user can
    // find the column.
    QTest::newRow("a missing post") << head + QStringLiteral("1,甲,,60,\n") << QStringLiteral("第2行没有考试科目（报考职位）");
    QTest::newRow("a written mark out of range") << head + QStringLiteral("1,甲,岗,160,\n")
                                                 << QStringLiteral("第2行的笔试得分“160”不是0到100之间的数");
    QTest::newRow("an ID number of the wrong length") << head + QStringLiteral("1,甲,岗,60,12345\n")
                                                      << QStringLiteral("第2行的身份证号不是15或18位");
    // The fault lies in the mapping and not in a row, so the message names a field and no line
    // number.
    QTest::newRow("no name column") << QStringLiteral("准考证号,报考职位\n1,岗\n") << QStringLiteral("没有指定哪一列是“姓名”");
}

void TestRecruitmentList::problemsAreNamedAndNothingIsWritten() {
    QFETCH(QString, csv);
    QFETCH(QString, named);
    InterviewFixture f({}, 3);
    // The lists go in as UTF-8 here, while recruitmentCsv gives GBK. IDs are asked for, so the ID
    // column is in play for the case with 12345.
    const QString why = test::refusal([&] { importList(f, csv.toUtf8(), true); });
    QVERIFY2(why.contains(named), qPrintable(why));
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 评委考生 where 类别='考生'")).toInt(), 0);
}

void TestRecruitmentList::theTemplateIsKnown() {
    QVERIFY(isCandidateTemplate({QStringLiteral("系统编号"), QStringLiteral("考试科目"), QStringLiteral("面试序号"),
                                 QStringLiteral("姓名"), QStringLiteral("笔试得分"), QStringLiteral("考场")}));
    // 姓名 stands in both sets of titles, so one shared title must not be enough to take a
    // recruitment list for the template.
    QVERIFY(!isCandidateTemplate({QStringLiteral("准考证号"), QStringLiteral("姓名"), QStringLiteral("报考职位")}));
}

// The same kind of list as an old .xls workbook (read by the bounded child),
// its headings in yet another order and named otherwise.
void TestRecruitmentList::anXlsListGoesInToo() {
    InterviewFixture f({}, 3);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("名单.xls"));
    // The text is a Python fragment that relies on a workbook b it does not define itself.
    // Candidates go to row r + 1 because row 0 holds the headings. Marks and drawn numbers are
    // written as numbers, admission numbers as strings.
    QVERIFY(test::writeXls(path, QStringLiteral(
        "s = b.add_sheet('Sheet1')\n"
        "for c, t in enumerate(['岗位名称', '考号', '考生姓名', '笔试成绩', '抽签号']): s.write(0, c, t)\n"
        "for r, row in enumerate([['综合岗', '20001', '孙七', 66.5, 2], ['综合岗', '20002', '周八', 70, 1]]):\n"
        "    for c, v in enumerate(row): s.write(r + 1, c, v)\n")));
    const QVector<QStringList> list = readWorkbook(path);
    const QVector<RosterField> mapping = recognisedMapping(list.first());
    // One field for each column in the list's own order: 岗位名称 gives 考试科目, 考号 gives 准考证号 and 抽签号
    // gives 序号.
    QCOMPARE(mappingText(mapping), QStringLiteral("考试科目,准考证号,姓名,笔试得分,序号"));
    const QVector<QStringList> rows = workbookRowsOfList(*f.db, f.code, list, mapping, false);
    QCOMPARE(ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, rows), 2);
    // The drawn numbers 2 and 1 run against the list's order, so numbering the candidates 1, 2 as
    // they come would fail here.
    QCOMPARE(field(f, QStringLiteral("20001"), QStringLiteral("序号")), QStringLiteral("2"));  // the drawn number, as listed
    QCOMPARE(field(f, QStringLiteral("20002"), QStringLiteral("姓名")), QStringLiteral("周八"));
}

// Provides a QCoreApplication but no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestRecruitmentList)
#include "tst_recruitment_list.moc"
