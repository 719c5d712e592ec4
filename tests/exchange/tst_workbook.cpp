#include "scoring/Journal.h"
#include "store/RecordNumber.h"
#include "store/WorkProgress.h"
#include "exchange/CandidateWorkbook.h"
#include "files/Workbook.h"
#include "roster/Roster.h"
#include "support/InterviewFixture.h"
#include "support/XlsFile.h"
#include "support/Refusal.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <zip.h>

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
    void everyPhaseOfALargeWorkbookReportsProgress();
    void oldXlsWorkbooks_data();
    void oldXlsWorkbooks();
    void exportedTemplateFilledInComesBack();
    void rowsMatchByRecordOrBySubjectAndNumber();
    void badRowsUndoTheWholeImport_data();
    void badRowsUndoTheWholeImport();
    void recordNumbersOfTheDayAreCountedFirst();
    void hostileWorkbooks_data();
    void hostileWorkbooks();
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

// A large workbook's unpacking, reading and checks each report how far they
// are (so the progress window, and its 取消, appear whatever the phase), and
// a stop during the checks changes nothing.
void TestWorkbook::everyPhaseOfALargeWorkbookReportsProgress() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("考生.xlsx"));
    QVector<QStringList> rows;
    for (int i = 0; i < 3000; ++i)
        rows << QStringList{QString(), QStringLiteral("综合岗"), QString::number(i + 1), QStringLiteral("考生%1").arg(i),
                            QStringLiteral("70")};
    writeWorkbook(path, kHeadings, rows, {});
    struct Counting : WorkProgressSink {
        qint64 reports = 0, stopAt = 0;
        QStringList phases;
        bool report(qint64, qint64 total) override {
            ++reports;
            const QString phase = QString::number(total);
            if (phases.isEmpty() || phases.last() != phase) phases << phase;
            return stopAt == 0 || reports < stopAt;
        }
    } counting;
    {
        WorkProgressScope scope(&counting);
        const QVector<QStringList> read = readWorkbook(path);
        QCOMPARE(read.size(), 3001);
        const qint64 afterReading = counting.reports;
        checkedCandidateRows(read, {});
        QVERIFY2(counting.reports >= afterReading + 3000, qPrintable(QString::number(counting.reports - afterReading)));
        QVERIFY(counting.phases.size() >= 3);  // unpacking (bytes), reading (characters), checks (rows)
        // Stopped in the checks: the caller is told, nothing was written.
        counting.reports = 0;
        counting.stopAt = 1500;
        QVERIFY(refusal([&] { checkedCandidateRows(read, {}); }).startsWith(QStringLiteral("已取消")));
    }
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

using test::writeXls;

// Old .xls workbooks are read by a child process: a roster comes back as
// written; one whose worksheets declare more than any roster (30 sheets of
// 65,536 × 256), or more columns than the template, is refused in Chinese.
void TestWorkbook::oldXlsWorkbooks_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a roster") << QStringLiteral(
        "s = b.add_sheet('Sheet1')\n"
        "for c, h in enumerate(['系统编号', '考试科目', '面试序号', '姓名', '笔试得分']): s.write(0, c, h)\n"
        "for c, v in enumerate(['202612130001', '综合岗', 1, '王\"小\"明', 78.5]): s.write(1, c, v)")
                              << QString();
    QTest::newRow("thirty sheets of 65,536 × 256") << QStringLiteral(
        "for i in range(30):\n"
        "    s = b.add_sheet('S%d' % i)\n"
        "    s.write(0, 0, 1)\n"
        "    s.write(65535, 255, 1)")
                                                   << QStringLiteral("无法读取Excel文件：文件已损坏，或其工作表声明的行列多得超出可以读取的范围");
    QTest::newRow("forty columns") << QStringLiteral("s = b.add_sheet('S')\nfor c in range(40): s.write(0, c, c)")
                                   << QStringLiteral("Excel文件的列数超过32列，不能导入。");
}

void TestWorkbook::oldXlsWorkbooks() {
    QFETCH(QString, body);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("考生.xls"));
    if (!writeXls(path, body)) QSKIP("python3-xlwt is not installed");
    if (!refusal.isEmpty()) {
        const QString got = test::refusal([&] { readWorkbook(path); });
        QVERIFY2(got.startsWith(refusal), qPrintable(got));
        return;
    }
    const QVector<QStringList> rows = readWorkbook(path);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], kHeadings);
    QCOMPARE(rows[1], (QStringList{QStringLiteral("202612130001"), QStringLiteral("综合岗"), QStringLiteral("1"),
                                   QStringLiteral("王\"小\"明"), QStringLiteral("78.5")}));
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
    rows[2][4] = QString();  // blank: no written mark
    QCOMPARE(ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, rows), 2);
    QCOMPARE(f.db->scalar(QStringLiteral("select 姓名 from 评委考生 where 自动编号=?"), {a[0]}).toString(), QStringLiteral("张三"));
    QCOMPARE(f.result(a[0], QStringLiteral("总成绩")).toDouble(), 88.0);  // 80*0.6 + 100*0.4
    QCOMPARE(f.result(a[1], QStringLiteral("笔试得分")).toDouble(), 0.0);
    QCOMPARE(f.result(a[0], QStringLiteral("总排名")).toInt(), 1);
    QCOMPARE(f.result(a[1], QStringLiteral("总排名")).toInt(), 2);
    // Both candidates' totals moved: each change is journalled, the chain holds.
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 修改记录 where 操作='导入考生数据'")).toInt(), 2);
    QCOMPARE(firstBrokenJournalRow(*f.db), std::nullopt);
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

// A day has 9,999 record numbers: a workbook whose new candidates need more
// than are left is refused before anything is written; candidates found by
// their record number or by subject and number need none.
void TestWorkbook::recordNumbersOfTheDayAreCountedFirst() {
    InterviewFixture f({}, 1);
    const QStringList a = f.candidates(QStringLiteral("甲"), 2);
    const QString today = f.clock.now().toString(QStringLiteral("yyyyMMdd"));
    f.db->exec(QStringLiteral("insert into 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号) values (?, ?, '评委', '', 99)"),
               {today + QStringLiteral("9996"), f.code});
    QCOMPARE(recordNumbersLeft(*f.db, f.clock), 3);
    auto workbook = [&](int fresh) {
        QVector<QStringList> rows = {kHeadings,
                                     {a[0], QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("已有"), QString()},
                                     {QString(), QStringLiteral("甲"), QStringLiteral("2"), QStringLiteral("按序号"), QString()}};
        for (int i = 0; i < fresh; ++i)
            rows.push_back({QString(), QStringLiteral("乙"), QString::number(i + 1), QStringLiteral("新"), QString()});
        return rows;
    };
    const QString got = refusal([&] { ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, workbook(4)); });
    QVERIFY2(got.startsWith(QStringLiteral("Excel文件中有4名考生需要新的记录编号，今天只剩3个")), qPrintable(got));
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 评委考生 where 考试科目='乙'")).toInt(), 0);
    QCOMPARE(ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, workbook(3)), 5);
    QCOMPARE(recordNumbersLeft(*f.db, f.clock), 0);
}

void TestWorkbook::badRowsUndoTheWholeImport_data() {
    // The second data row (Excel row 3) carries the fault; the first is good.
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("message");
    const QString s = QStringLiteral("甲");
    QTest::newRow("empty subject") << QStringList{QString(), QString(), QStringLiteral("2"), QString(), QString()}
                                   << QStringLiteral("第3行没有考试科目");
    QTest::newRow("number not whole") << QStringList{QString(), s, QStringLiteral("一"), QString(), QString()}
                                      << QStringLiteral("第3行的面试序号“一”不是1到99999之间的整数");
    QTest::newRow("number 1e12") << QStringList{QString(), s, QStringLiteral("1e12"), QString(), QString()}
                                 << QStringLiteral("第3行的面试序号“1e12”不是1到99999之间的整数");
    QTest::newRow("written mark text") << QStringList{QString(), s, QStringLiteral("2"), QString(), QStringLiteral("优")}
                                       << QStringLiteral("第3行的笔试得分“优”不是0到100之间的数");
    QTest::newRow("written mark 855") << QStringList{QString(), s, QStringLiteral("2"), QString(), QStringLiteral("855")}
                                      << QStringLiteral("第3行的笔试得分“855”不是0到100之间的数");
    QTest::newRow("same candidate twice") << QStringList{QString(), s, QStringLiteral("1"), QString(), QString()}
                                          << QStringLiteral("第3行与第2行是同一考生（甲 1号）");
    QTest::newRow("name longer than kept") << QStringList{QString(), s, QStringLiteral("2"), QString(21, QChar(0x738B)), QString()}
                                           << QStringLiteral("第3行的姓名超过20个字");
}

void TestWorkbook::badRowsUndoTheWholeImport() {
    QFETCH(QStringList, row);
    QFETCH(QString, message);
    InterviewFixture f({}, 1);
    const QStringList a = f.candidates(QStringLiteral("甲"), 1);
    const QVector<QStringList> rows = {kHeadings,
                                       {a[0], QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("改了名"), QString()},
                                       row};
    const QString got = refusal([&] { ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, rows); });
    QVERIFY2(got.contains(message), qPrintable(got));
    QVERIFY(got.startsWith(QStringLiteral("Excel文件中有以下错误，没有导入任何数据：")));
    QCOMPARE(f.db->scalar(QStringLiteral("select 姓名 from 评委考生 where 自动编号=?"), {a[0]}).toString(), QString());
    QCOMPARE(ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, {kHeadings}), 0);
}

namespace {

// A minimal .xlsx of one sheet whose <sheetData> is `cells`, as a hostile tool could write it.
void writeCraftedXlsx(const QString& path, const QByteArray& cells) {
    const QByteArray workbook =
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray rels = "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    const QByteArray sheet = "<worksheet><sheetData>" + cells + "</sheetData></worksheet>";
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(za);
    for (const auto& [name, data] : QList<QPair<const char*, QByteArray>>{
             {"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/sheet1.xml", sheet}}) {
        auto* copy = new QByteArray(data);  // libzip reads it when the archive closes
        zip_file_add(za, name, zip_source_buffer(za, copy->constData(), zip_uint64_t(copy->size()), 0), 0);
    }
    QCOMPARE(zip_close(za), 0);
}

QByteArray headingRow() {
    QByteArray row = "<row r=\"1\">";
    const char* refs[] = {"A1", "B1", "C1", "D1", "E1"};
    for (int c = 0; c < kHeadings.size(); ++c)
        row += "<c r=\"" + QByteArray(refs[c]) + "\" t=\"inlineStr\"><is><t>" + kHeadings[c].toUtf8() + "</t></is></c>";
    return row + "</row>";
}

}  // namespace

void TestWorkbook::hostileWorkbooks_data() {
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<QString>("message");
    const QByteArray subject = "<c r=\"B2\" t=\"inlineStr\"><is><t>X</t></is></c>";
    QTest::newRow("column reference that overflows")
        << headingRow() + "<row r=\"2\"><c r=\"ZZZZZZZ2\"><v>1</v></c></row>" << QStringLiteral("Excel文件的列数超过32列，不能导入。");
    QTest::newRow("column beyond the limit") << headingRow() + "<row r=\"2\"><c r=\"AZ2\"><v>1</v></c></row>"
                                             << QStringLiteral("Excel文件的列数超过32列，不能导入。");
    QTest::newRow("row beyond the limit") << headingRow() + "<row r=\"200000\"><c r=\"A200000\"><v>1</v></c></row>"
                                          << QStringLiteral("Excel文件的行数超过100000行，不能导入。");
    QTest::newRow("4 MB name") << headingRow() + "<row r=\"2\"><c r=\"D2\" t=\"inlineStr\"><is><t>" +
                                      QByteArray(4 * 1024 * 1024, 'a') + "</t></is></c></row>"
                               << QStringLiteral("Excel文件中有超过4000个字的单元格，不能导入。");
    QTest::newRow("shared string out of range") << headingRow() + "<row r=\"2\"><c r=\"D2\" t=\"s\"><v>99</v></c></row>"
                                                << QStringLiteral("无法读取Excel文件");
    QTest::newRow("no written-mark column")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>系统编号</t></is></c></row>")
        << QStringLiteral("Excel文件的第一行没有“考试科目”一栏，请使用“导出考生数据”生成的模板。");
    QTest::newRow("formula without a value") << headingRow() + "<row r=\"2\">" + subject +
                                                    "<c r=\"C2\"><v>1</v></c><c r=\"E2\"><f>A1/0</f></c></row>"
                                             << QStringLiteral("第2行的笔试得分是公式或错误值，请改为数字");
    QTest::newRow("error value") << headingRow() + "<row r=\"2\">" + subject +
                                        "<c r=\"C2\"><v>1</v></c><c r=\"E2\" t=\"e\"><v>#DIV/0!</v></c></row>"
                                 << QStringLiteral("第2行的笔试得分是公式或错误值，请改为数字");
    QTest::newRow("formula as number") << headingRow() + "<row r=\"2\">" + subject +
                                              "<c r=\"C2\"><f>1+1</f><v>2</v></c></row>"
                                       << QStringLiteral("第2行的面试序号“2”不是1到99999之间的整数");
}

// Crafted files are refused with a Chinese message before anything is written.
void TestWorkbook::hostileWorkbooks() {
    QFETCH(QByteArray, cells);
    QFETCH(QString, message);
    InterviewFixture f({}, 1);
    const QString path = QDir(f.folder()).filePath(QStringLiteral("考生.xlsx"));
    writeCraftedXlsx(path, cells);
    const QString got = refusal([&] {
        QSet<QPoint> computed;
        const QVector<QStringList> rows = readWorkbook(path, &computed);
        ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, rows, computed);
    });
    QVERIFY2(got.contains(message), qPrintable(got));
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 评委考生 where 类别='考生'")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
