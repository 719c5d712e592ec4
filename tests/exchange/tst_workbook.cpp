#include "core/Journal.h"
#include "kelvor/exchange/CandidateWorkbook.h"
#include "kelvor/exchange/Workbook.h"
#include "kelvor/workbench/Roster.h"
#include "support/InterviewFixture.h"
#include "support/Refusal.h"

#include <QFile>
#include <QTest>

using namespace kelvor;
using kelvor::test::InterviewFixture;
using kelvor::test::refusal;

namespace {

const QStringList kHeadings = {QStringLiteral("系统编号"), QStringLiteral("考试科目"), QStringLiteral("面试序号"),
                               QStringLiteral("姓名"), QStringLiteral("笔试得分")};

}  // namespace

class TestWorkbook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writtenWorkbookReadsBack();
    void brokenFileIsRefused();
    void exportedTemplateFilledInComesBack();
    void rowsMatchByRecordOrBySubjectAndNumber();
    void badRowsUndoTheWholeImport_data();
    void badRowsUndoTheWholeImport();
};

void TestWorkbook::writtenWorkbookReadsBack() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("考生.xlsx"));
    writeWorkbook(path, kHeadings,
                  {{QStringLiteral("002612120001"), QStringLiteral("综合岗"), QStringLiteral("1"), QStringLiteral("王\"小\"明"),
                    QStringLiteral("78.5")}},
                  {0});
    const QVector<QStringList> rows = readWorkbook(path);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], kHeadings);
    QCOMPARE(rows[1], (QStringList{QStringLiteral("002612120001"), QStringLiteral("综合岗"), QStringLiteral("1"),
                                   QStringLiteral("王\"小\"明"), QStringLiteral("78.5")}));
}

void TestWorkbook::brokenFileIsRefused() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("坏.xls"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'k'));
    f.close();
    QVERIFY(refusal([&] { readWorkbook(path); }).startsWith(QStringLiteral("无法读取Excel文件")));
    QVERIFY(refusal([&] { readWorkbook(path + QStringLiteral("x")); }).startsWith(QStringLiteral("文件丢失")));
}

void TestWorkbook::exportedTemplateFilledInComesBack() {
    InterviewFixture f({}, 2, 60, 40);
    const QStringList a = f.candidates(QStringLiteral("甲"), 2);
    f.saveTotals(a[0], {QStringLiteral("80"), QStringLiteral("80")});
    f.saveTotals(a[1], {QStringLiteral("90"), QStringLiteral("90")});
    const QString path = QDir(f.folder()).filePath(QStringLiteral("模板.xlsx"));
    ExportCandidateWorkbook(*f.db, f.code, path);
    QVector<QStringList> rows = readWorkbook(path);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[1][0], a[0]);
    // Fill in names and written marks; candidate 1's written mark lifts it to first place in total.
    rows[1][3] = QStringLiteral("张三");
    rows[1][4] = QStringLiteral("100");
    rows[2][3] = QStringLiteral("李四");
    rows[2][4] = QStringLiteral("abc");
    QCOMPARE(ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, rows), 2);
    QCOMPARE(f.db->scalar(QStringLiteral("select 姓名 from 评委考生 where 自动编号=?"), {a[0]}).toString(), QStringLiteral("张三"));
    QCOMPARE(f.result(a[0], QStringLiteral("总成绩")).toDouble(), 88.0);  // 80*0.6 + 100*0.4
    QCOMPARE(f.result(a[1], QStringLiteral("笔试得分")).toDouble(), 0.0);
    QCOMPARE(f.result(a[0], QStringLiteral("总排名")).toInt(), 1);
    QCOMPARE(f.result(a[1], QStringLiteral("总排名")).toInt(), 2);
    // Both candidates' totals moved: each change is journalled, the chain holds.
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 修改记录 where 操作='导入考生数据'")).toInt(), 2);
    QCOMPARE(firstBrokenJournalRow(*f.db), std::nullopt);
    const QString backup = BackupCopy(*f.db, f.folder(), f.clock);
    QVERIFY(backup.endsWith(QStringLiteral("备份数据/20261212093000备份.mdb")));
    QVERIFY(QFile::exists(backup));
}

void TestWorkbook::rowsMatchByRecordOrBySubjectAndNumber() {
    InterviewFixture f({}, 1);
    const QStringList a = f.candidates(QStringLiteral("甲"), 2);
    const QVector<QStringList> rows = {
        kHeadings,
        {a[0].left(11), QStringLiteral("甲"), QStringLiteral("2"), QStringLiteral("十一位编号按序号找"), QString()},
        {QStringLiteral("209901010007"), QStringLiteral("乙"), QStringLiteral("5"), QStringLiteral("新考生"), QStringLiteral("66")},
        {QString(), QStringLiteral("乙"), QStringLiteral("6"), QStringLiteral("无编号新考生"), QString()},
        {a[0], QStringLiteral("乙"), QStringLiteral("9"), QStringLiteral("换科目"), QString()}};
    ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, rows);
    const QVector<RosterRow> roster = loadRoster(*f.db, f.code, kCandidateKind);
    QStringList seen;
    for (const RosterRow& r : roster) seen << QStringLiteral("%1|%2|%3").arg(r.subject).arg(r.number).arg(r.name);
    QCOMPARE(seen, (QStringList{QStringLiteral("乙|1|换科目"), QStringLiteral("乙|5|新考生"),
                                QStringLiteral("乙|6|无编号新考生"), QStringLiteral("甲|2|十一位编号按序号找")}));
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 评委考生 where 自动编号='209901010007'")).toInt(), 1);
}

void TestWorkbook::badRowsUndoTheWholeImport_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty subject") << QString() << QStringLiteral("1") << QStringLiteral("考试科目不能为空");
    QTest::newRow("number not whole") << QStringLiteral("甲") << QStringLiteral("一") << QStringLiteral("第3行的面试序号不是整数：一");
}

void TestWorkbook::badRowsUndoTheWholeImport() {
    QFETCH(QString, subject);
    QFETCH(QString, number);
    QFETCH(QString, message);
    InterviewFixture f({}, 1);
    const QStringList a = f.candidates(QStringLiteral("甲"), 1);
    const QVector<QStringList> rows = {kHeadings,
                                       {a[0], QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("改了名"), QString()},
                                       {QString(), subject, number, QStringLiteral("x"), QString()}};
    QCOMPARE(refusal([&] { ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, rows); }), message);
    QCOMPARE(f.db->scalar(QStringLiteral("select 姓名 from 评委考生 where 自动编号=?"), {a[0]}).toString(), QString());
    QCOMPARE(ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, {kHeadings}), 0);
}

QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
