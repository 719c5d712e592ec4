/*
 * Checks the printed score sheets at two levels. Most tests build a ScoreSheetInput in memory with
 * inputWith(), turn it into a SheetModel through summarySheet() or detailSheet(), and compare
 * spans, sizes, borders and texts by column and row. The last test instead saves marks through a
 * database fixture, loads them back, writes a real PDF and reads its text with the external
 * pdftotext tool. Expected figures in the in-memory tests come from the formulas in inputWith(),
 * so changing those formulas means recalculating the literals in the tests.
 */
#include "sheets/ScoreSheetPrinting.h"
#include "entry/MarksSheet.h"
#include "support/InterviewFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace kelvor;
using kelvor::test::InterviewFixture;

namespace {

// A sheet input with J judges and I structure items, marks filled in.
ScoreSheetInput inputWith(int judges, int items) {
    // The values encode their origin: judge j has total 80 + j, and item k has highest 9 + k,
    // lowest 7 and final 8 + k, so a figure in the wrong cell shows up. The date has a one-digit
    // month and day to show that neither is padded with a zero.
    ScoreSheetInput in;
    in.interviewName = QStringLiteral("公务员面试");
    in.subject = QStringLiteral("综合岗");
    in.candidateNumber = QStringLiteral("5");
    in.printDate = QDate(2026, 3, 4);
    QStringList headings{QStringLiteral("评委序号"), QStringLiteral("面试总分")};
    for (int k = 1; k <= items; ++k) headings << QStringLiteral("要素%1(10%)").arg(k);
    in.grid << headings;
    for (int j = 1; j <= judges; ++j) {
        QStringList row{QString::number(j), QString::number(80 + j)};
        for (int k = 1; k <= items; ++k) row << QStringLiteral("8");
        // Grid rows start with the judge number and the total, so the mark for item k sits at
        // index k + 1.
        in.grid << row;
        // Judge 2 gets a zero total on purpose; summaryTexts() expects an empty cell for it,
        // although the grid still holds 82.
        in.judgeMarks.push_back({j, j == 2 ? QVariant(0.0) : QVariant(80.0 + j)});
        // Judge 1 has no name, which makes the detail sheet fall back to a label built from the
        // number. Tests that look for a name must therefore use judge 2 or higher.
        in.judges.push_back({j, j == 1 ? QString() : QStringLiteral("评委甲%1").arg(j)});
    }
    in.results = ScoreSheetInput::Results{QVariant(90.0), QVariant(70.0), QVariant(83.33), QVariant(82.5)};
    for (int k = 1; k <= items; ++k) {
        ScoreSheetInput::ItemResult item{QVariant(9.0 + k), QVariant(7.0), QVariant(8.0 + k), {}};
        // Judge and item can both be read from the mark: judge 7 on item 2 gives 7.2.
        for (int j = 1; j <= judges; ++j) item.judgeMarks << QVariant(double(j) + k / 10.0);
        in.items << item;
    }
    return in;
}

QString text(const SheetModel& sheet, int column, int row) { return sheet.cell(column, row).text; }

// Extracts the text by running pdftotext with "-" as output, which sends it to stdout. All
// whitespace is removed because -layout pads columns with blanks, so strings searched for in the
// result must contain none. If the tool fails or times out, the result is short or empty and the
// caller's contains() checks fail.
QString pdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
}

}  // namespace

class TestScoreSheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void summaryGeometry_data();
    void summaryGeometry();
    void detailGeometry_data();
    void detailGeometry();
    void summaryTexts();
    void singleItemTexts();
    void detailTexts();
    void missingRowsLeaveCellsEmpty();
    void demoCandidatePrintsToPdf_data();
    void demoCandidatePrintsToPdf();
};

// Columns are one per judge plus the label column, but at least 8, hence three judges still give
// 8. Here k is the span of the highest and lowest values in row 5, and m the span of the first
// signature in row 6.
void TestScoreSheet::summaryGeometry_data() {
    QTest::addColumn<int>("judges");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("m");
    QTest::newRow("seven judges") << 7 << 8 << 1 << 3;
    QTest::newRow("eight judges") << 8 << 9 << 1 << 4;
    QTest::newRow("ten judges") << 10 << 11 << 2 << 5;
    QTest::newRow("three judges") << 3 << 8 << 1 << 3;
}

void TestScoreSheet::summaryGeometry() {
    QFETCH(int, judges);
    QFETCH(int, columns);
    QFETCH(int, k);
    QFETCH(int, m);
    const SheetModel s = summarySheet(inputWith(judges, 0), PrintMode::TotalMarks);
    // Columns beyond the minimum of 8; the last cell of row 1 starts at column 6 and absorbs them,
    // so its span reaches the right edge.
    const int extra = columns - 8;
    QCOMPARE(s.columns(), columns);
    QCOMPARE(s.rows(), 7);
    QCOMPARE(s.width(0), 102);
    QCOMPARE(s.width(1), 805 / (columns - 1));
    QCOMPARE(s.height(6), 100);
    QCOMPARE(s.cell(0, 0).span, columns);
    QCOMPARE(s.cell(1, 2).span, columns - 1);
    QCOMPARE(s.cell(6, 1).span, extra + 2);
    // Row 5 alternates one-column labels with values. For ten judges (11 columns, k = 2) the
    // values start at columns 2, 5 and 8, and the last takes the remaining 11 - 4 - 4 = 3 columns.
    QCOMPARE(s.cell(2, 5).span, k);
    QCOMPARE(s.cell(k + 3, 5).span, k);
    QCOMPARE(s.cell(2 * k + 4, 5).span, columns - 2 * k - 4);
    QCOMPARE(s.cell(1, 6).span, m);
    QCOMPARE(s.cell(m + 1, 6).span, columns - 1 - m);
    QCOMPARE(s.cell(0, 2).rowSpan, 5);
    QVERIFY(s.cell(2 * k + 4, 5).bold);
    // The rules cell starts at row 2 and spans five rows, so row 4 of column 0 belongs to it.
    QVERIFY(s.isCovered(0, 4));
    // Column 3 of row 6 lies inside the first signature's span, as m is at least 3, yet must still
    // carry its bottom border.
    QVERIFY(!s.cell(3, 1).left && s.cell(3, 3).left && s.cell(3, 6).bottom);
    QCOMPARE(text(s, k + 2, 5), QStringLiteral("最低分"));
    QCOMPARE(text(s, 2 * k + 3, 5), QStringLiteral("最后\r\n得分"));
    QCOMPARE(text(s, m + 1, 6), QStringLiteral(" 监督员签名："));
}

// Columns are items + 2 with a minimum of 8, rows are judges + 8 with a minimum of 15. Twelve
// judges give 20 rows; five judges stay at 15 and leave rows 8 and 9 blank between the judges and
// the results.
void TestScoreSheet::detailGeometry_data() {
    QTest::addColumn<int>("judges");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("seven judges, six items") << 7 << 6 << 8 << 15;
    QTest::newRow("twelve judges") << 12 << 5 << 8 << 20;
    QTest::newRow("seven items") << 5 << 7 << 9 << 15;
}

void TestScoreSheet::detailGeometry() {
    QFETCH(int, judges);
    QFETCH(int, items);
    QFETCH(int, columns);
    QFETCH(int, rows);
    const SheetModel s = detailSheet(inputWith(judges, items));
    QCOMPARE(s.columns(), columns);
    QCOMPARE(s.rows(), rows);
    QCOMPARE(s.width(2), 490 / (columns - 2));
    // Integer division: 15 rows give 737 / 11 = 67, and 20 rows give 737 / 16 = 46.
    QCOMPARE(s.height(3), 737 / (rows - 4));
    QCOMPARE(s.height(rows - 1), 66);
    QCOMPARE(s.cell(columns - 3, 1).span, 3);
    QCOMPARE(s.cell(1, rows - 2).span, columns - 1);
    // With an odd count the right half gets the extra column: 9 columns split into 4 and 5.
    QCOMPARE(s.cell(0, rows - 1).span, columns / 2);
    QCOMPARE(s.cell(columns / 2, rows - 1).span, columns - columns / 2);
    // Judges fill rows 3 .. J+2; the results follow in rows R-5 .. R-3.
    QCOMPARE(text(s, 0, judges + 2), QStringLiteral("评委甲%1").arg(judges));
    QCOMPARE(text(s, 1, judges + 2), QString::number(80 + judges));
    QCOMPARE(text(s, 0, rows - 5), QStringLiteral("最高分"));
    QCOMPARE(text(s, 0, rows - 3), QStringLiteral("最后得分"));
    QCOMPARE(text(s, items + 1, 2), QStringLiteral("要素%1(10%)").arg(items));
}

void TestScoreSheet::summaryTexts() {
    const SheetModel s = summarySheet(inputWith(7, 0), PrintMode::TotalMarks);
    QCOMPARE(text(s, 0, 0), QStringLiteral("公务员面试评分统分表（综合岗）"));
    QCOMPARE(text(s, 0, 1), QStringLiteral("考生序号:"));
    QCOMPARE(text(s, 1, 1), QStringLiteral("5"));
    QCOMPARE(text(s, 6, 1), QStringLiteral("2026年3月4日 "));
    QCOMPARE(text(s, 0, 2), QStringLiteral("计分规则\r\n\r\n　　去掉一个最高分和一个最低分后，其他所有考官给出的分数相加后的"
                                           "算术平均值为考生的最后得分。　　"));
    QCOMPARE(text(s, 1, 2), QStringLiteral("评委评分情况"));
    QCOMPARE(text(s, 1, 3), QStringLiteral("1"));
    QCOMPARE(text(s, 7, 3), QStringLiteral("7"));
    QCOMPARE(text(s, 1, 4), QStringLiteral("81"));
    QCOMPARE(text(s, 2, 4), QString());  // a zero total leaves the cell empty
    QCOMPARE(text(s, 2, 5), QStringLiteral("90"));
    QCOMPARE(text(s, 4, 5), QStringLiteral("70"));
    QCOMPARE(text(s, 6, 5), QStringLiteral("83.33"));
    QCOMPARE(text(s, 1, 6), QStringLiteral(" 计分员签名："));
    QVERIFY(s.cell(1, 6).alignment & Qt::AlignLeft);
}

// In this mode the judge marks and results come from the chosen item, counted from 1, and its name
// joins the subject in the title. Item 2 gives 9 + 2 = 11, 7 and 8 + 2 = 10.
void TestScoreSheet::singleItemTexts() {
    const SheetModel s = summarySheet(inputWith(7, 3), PrintMode::SingleItem, 2, QStringLiteral("言语表达"));
    QCOMPARE(text(s, 0, 0), QStringLiteral("公务员面试评分统分表（综合岗-言语表达）"));
    QCOMPARE(text(s, 1, 3), QStringLiteral("1"));
    QCOMPARE(text(s, 1, 4), QStringLiteral("1.2"));  // judge 1's mark for item 2
    QCOMPARE(text(s, 7, 4), QStringLiteral("7.2"));
    QCOMPARE(text(s, 2, 5), QStringLiteral("11"));
    QCOMPARE(text(s, 4, 5), QStringLiteral("7"));
    QCOMPARE(text(s, 6, 5), QStringLiteral("10"));
}

void TestScoreSheet::detailTexts() {
    const SheetModel s = detailSheet(inputWith(7, 6));
    QCOMPARE(text(s, 0, 0), QStringLiteral("公务员面试评分统分表（综合岗）"));
    QCOMPARE(text(s, 5, 1), QStringLiteral("2026年3月4日 "));
    QCOMPARE(text(s, 0, 2), QStringLiteral("评委姓名"));
    QCOMPARE(text(s, 1, 2), QStringLiteral("折算总分"));
    QCOMPARE(text(s, 0, 3), QStringLiteral("评委1"));  // no name: 评委 + number
    QCOMPARE(text(s, 0, 4), QStringLiteral("评委甲2"));
    QCOMPARE(text(s, 2, 3), QStringLiteral("8"));
    // With 15 rows the results occupy rows 10 to 12: column 1 holds the overall figures, and item
    // k is in column k + 1. So column 7 of row 12 is item 6, 8 + 6 = 14.
    QCOMPARE(text(s, 1, 10), QStringLiteral("90"));
    QCOMPARE(text(s, 1, 12), QStringLiteral("83.33"));
    // The sentence names the fourth result, 82.5, before the third, 83.33, which is also the one
    // shown as the final score.
    QCOMPARE(text(s, 1, 13), QStringLiteral("按面试结构要素算得分：82.5；按评委折算总分算得分：83.33"));
    QCOMPARE(text(s, 2, 10), QStringLiteral("10"));
    QCOMPARE(text(s, 7, 12), QStringLiteral("14"));
    QCOMPARE(text(s, 0, 14), QStringLiteral(" 计分员签名："));
    QCOMPARE(text(s, 4, 14), QStringLiteral(" 监督员签名："));
    QVERIFY(s.cell(1, 13).bold);
}

void TestScoreSheet::missingRowsLeaveCellsEmpty() {
    ScoreSheetInput in = inputWith(7, 3);
    in.results.reset();
    in.items.clear();
    const SheetModel total = summarySheet(in, PrintMode::TotalMarks);
    const SheetModel item = summarySheet(in, PrintMode::SingleItem, 2, QStringLiteral("要素2"));
    const SheetModel detail = detailSheet(in);
    for (int c : {2, 4, 6}) {
        QCOMPARE(text(total, c, 5), QString());
        QCOMPARE(text(item, c, 5), QString());
    }
    // The judges' totals are still in the input, so an empty cell here shows that the single-item
    // sheet does not substitute them for missing item marks.
    QCOMPARE(text(item, 1, 4), QString());
    for (int r = 10; r <= 13; ++r) QCOMPARE(text(detail, 1, r), QString());
    QCOMPARE(text(detail, 2, 10), QString());

    // Fewer item rows than the chosen position: the last one is used.
    in = inputWith(7, 2);
    // Position 3 falls back to item 2, whose final score is 8 + 2 = 10.
    QCOMPARE(text(summarySheet(in, PrintMode::SingleItem, 3, QStringLiteral("要素3")), 6, 5), QStringLiteral("10"));
}

// The expected pieces contain no whitespace, as pdfText() strips it. The figures follow from the
// saved marks with items worth 40 and 60: 8 and 9 give 32 + 54 = 86, 7 and 8 give 28 + 48 = 76.
void TestScoreSheet::demoCandidatePrintsToPdf_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("total marks") << int(PrintMode::TotalMarks)
                                 << QStringList{QStringLiteral("测试面试评分统分表（综合岗）"), QStringLiteral("计分规则"),
                                                QStringLiteral("评委评分情况"), QStringLiteral("86"), QStringLiteral("76")};
    QTest::newRow("single item") << int(PrintMode::SingleItem)
                                 << QStringList{QStringLiteral("测试面试评分统分表（综合岗-要素2）"), QStringLiteral("54"),
                                                QStringLiteral("计分员签名")};
    QTest::newRow("full detail") << int(PrintMode::FullDetail)
                                 << QStringList{QStringLiteral("折算总分"), QStringLiteral("(40%)"),
                                                QStringLiteral("按面试结构要素算得分：")};
}

void TestScoreSheet::demoCandidatePrintsToPdf() {
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    InterviewFixture f({40, 60}, 3);
    const QString record = f.candidates(QStringLiteral("综合岗"), 1).first();
    f.save(record, {{QString(), QStringLiteral("8"), QStringLiteral("9")},
                    {QString(), QStringLiteral("7"), QStringLiteral("8")},
                    {QString(), QStringLiteral("9"), QStringLiteral("9")}});
    const MarksSheet marks = loadMarksSheet(*f.db, f.code, record);
    ScoreSheetInput in;
    in.interviewName = QStringLiteral("测试面试");
    in.subject = QStringLiteral("综合岗");
    in.candidateNumber = QStringLiteral("1");
    in.printDate = QDate(2026, 12, 12);
    in.grid << marks.headings;
    // The loaded rows lack the judge number, so it is put in front to match the grid layout the
    // sheets read.
    for (int j = 0; j < marks.rows.size(); ++j) in.grid << (QStringList{QString::number(marks.judgeNumbers[j])} + marks.rows[j]);
    // Fills in what the lines above leave unset, so the PDF figures come from the database.
    readScoreSheetData(*f.db, f.code, record, &in);

    const QString path = QDir(f.folder()).filePath(QStringLiteral("sheet.pdf"));
    QVERIFY(writeSheetPdf(scoreSheetJob(in, PrintMode(mode), 2, QStringLiteral("要素2")), path));
    const QString content = pdfText(path);
    // The text reads as the characters printed: no radical look-alikes (⾯ for 面).
    for (const QString& piece : expected) QVERIFY2(content.contains(piece), qPrintable(piece + QStringLiteral(" / ") + content));
    // This range holds the Unicode radical blocks, whose characters look like ordinary ideographs
    // but would break searching and copying.
    for (QChar c : content) QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF, qPrintable(content));
    QVERIFY(content.contains(QStringLiteral("2026年12月12日")));
    // Each sheet of the candidate is offered under a name of its own.
    const QStringList names{QStringLiteral("测试面试-综合岗-1号-总分统分表"), QStringLiteral("测试面试-综合岗-1号-要素2统分表"),
                            QStringLiteral("测试面试-综合岗-1号-全部评分")};
    // The mode doubles as an index, so this list must follow the numeric order of PrintMode. The
    // item name is passed in each case but appears only in the single-item name.
    QCOMPARE(scoreSheetJob(in, PrintMode(mode), 2, QStringLiteral("要素2")).documentName, names[mode]);

    // Without pdftoppm only this orientation check is dropped; the text checks above have already
    // run. The summary sheets must be landscape and the full detail portrait.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
        QProcess render;
        render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"),
                                                  path, QDir(f.folder()).filePath(QStringLiteral("page"))});
        QVERIFY(render.waitForFinished(30000));
        QImage page(QDir(f.folder()).filePath(QStringLiteral("page-1.png")));
        QVERIFY(!page.isNull());
        QCOMPARE(page.width() > page.height(), PrintMode(mode) != PrintMode::FullDetail);
    }
}

// Supplies main() and the application object. The moc include has to come after the class, because
// the generated code refers to its definition.
QTEST_MAIN(TestScoreSheet)
#include "tst_score_sheet.moc"
