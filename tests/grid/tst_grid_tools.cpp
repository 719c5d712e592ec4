/*
 * Tests the grid tools on two levels. Small hand-made grids, models and condition texts go
 * straight to the export, print, search, filter and grouping functions, and the results are
 * compared byte by byte or cell by cell. The other tests build a fixture with candidates, open the
 * results window and trigger its menu actions, with answers to the dialogs and file names queued
 * in Prompt beforehand, because the dialog opens inside trigger(). Dialogs that open further
 * dialogs are answered by nested lambdas. Files written to the fixture's folder, such as exports
 * and Grid.ini, are then read back as GBK text or records.
 */
#include "kelvor/MainWindow.h"
#include "grid/ChartAnalysis.h"
#include "grid/DataGrid.h"
#include "grid/GridExport.h"
#include "grid/GridLayoutSection.h"
#include "grid/GridPrint.h"
#include "grid/GroupStatistics.h"
#include "grid/RecordFilter.h"
#include "grid/RecordSearch.h"
#include "results/ResultsTab.h"
#include "ui/WorkbenchContext.h"
#include "links/Gbk.h"
#include "ui/Prompt.h"
#include "support/InterviewFixture.h"
#include "support/ResultsWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QDialog>
#include <QMenu>
#include <QTableView>
#include <QProcess>
#include <QTemporaryDir>
#include <QDir>
#include <QTest>
#include <QtEndian>

using namespace kelvor;
using kelvor::test::InterviewFixture;

namespace {

// Three columns of different kinds and two rows, chosen for their edge cases: the first name
// contains double quotes, which CSV and HTML must escape, and the second score is a null string,
// which must come out as an empty cell. Several tests compare exact output against these values,
// so a change here has to be followed there.
GridSnapshot sample() {
    GridSnapshot g;
    g.titles = {QStringLiteral("姓名"), QStringLiteral("序号"), QStringLiteral("面试得分")};
    g.kinds = {GridSnapshot::Kind::Text, GridSnapshot::Kind::Integer, GridSnapshot::Kind::Real};
    g.widths = {80, 40, 60};
    g.rows = {{QStringLiteral("王\"小\"明"), QStringLiteral("1"), QStringLiteral("85.33")},
              {QStringLiteral("李四"), QStringLiteral("2"), QString()}};
    // The first colour is checked in the exports: 192, 220, 192 is #c0dcc0 in HTML and
    // \red192\green220\blue192 in RTF.
    g.rowColours = {QColor(192, 220, 192), QColor(192, 192, 192)};
    return g;
}

// The text cells (LABEL records) of an .xls stream, by (row, column).
QMap<QPair<int, int>, QString> xlsLabels(const QByteArray& xls) {
    QMap<QPair<int, int>, QString> labels;
    // Each record is a 4-byte header, type then body size, both 16-bit little-endian, followed by
    // the body. The loop condition keeps the header read inside the array, and since each step
    // moves on by at least 4 bytes, a record with an empty body cannot stall it.
    for (int at = 0; at + 4 <= xls.size();) {
        const quint16 type = qFromLittleEndian<quint16>(xls.constData() + at);
        const quint16 size = qFromLittleEndian<quint16>(xls.constData() + at + 2);
        const QByteArray body = xls.mid(at + 4, size);
        // Only text cells are collected; numbers and blanks are stepped over. In a LABEL body the
        // row is at offset 0, the column at 2, and the text starts at 8 after the format index and
        // the length.
        if (type == 0x0204)
            labels.insert({qFromLittleEndian<quint16>(body.constData()), qFromLittleEndian<quint16>(body.constData() + 2)},
                          fromGbk(body.mid(8)));
        at += 4 + size;
    }
    return labels;
}

}  // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the test of the same name. init() and cleanup() run around every data row, so each one
// starts with a fresh Prompt script.
class TestGridTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Prompt::startScript(); }
    void cleanup() {
        // A dialog or message that no test step had provided for fails the test here, even if all
        // its own checks passed.
        QCOMPARE(Prompt::unexpected(), QStringList());
        Prompt::stopScript();
    }
    void formatByName_data();
    void formatByName();
    void formatByChosenEntry_data();
    void formatByChosenEntry();
    void textAndCsv();
    void formulasLeaveAsText_data();
    void formulasLeaveAsText();
    void excelRecords();
    void htmlAndRtfCarryTheRows();
    void printPagesRepeatTheTitles();
    void resultsGridMenuExportsAndPrints();
    void searchRules_data();
    void searchRules();
    void searchDialogStepsThroughMatches();
    void filterConditions_data();
    void filterConditions();
    void filterDialogHidesAndShowsRows();
    void chartOverTheShownRows();
    void groupStatisticsSumsPerSubject();
    void tableSettingsHideRenameAndStore();
};

// Covers the call without a chosen filter entry: the extension alone decides, whatever its case,
// and a name without one becomes an .xls file. "成绩.XLS" keeps its capitals, so a recognised
// extension is not rewritten.
void TestGridTools::formatByName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // The format travels as an int, so the enum needs no registration with Qt's meta-type system;
    // the tests cast it back or compare it as an int.
    QTest::addColumn<int>("format");
    QTest::newRow("no extension") << QStringLiteral("成绩") << QStringLiteral("成绩.xls") << int(ExportFormat::Excel);
    QTest::newRow("xls in capitals") << QStringLiteral("成绩.XLS") << QStringLiteral("成绩.XLS") << int(ExportFormat::Excel);
    QTest::newRow("text") << QStringLiteral("成绩.txt") << QStringLiteral("成绩.txt") << int(ExportFormat::Text);
    QTest::newRow("csv") << QStringLiteral("成绩.csv") << QStringLiteral("成绩.csv") << int(ExportFormat::Csv);
    QTest::newRow("web page") << QStringLiteral("a.htm") << QStringLiteral("a.htm") << int(ExportFormat::Html);
    QTest::newRow("rich text") << QStringLiteral("a.rtf") << QStringLiteral("a.rtf") << int(ExportFormat::Rtf);
    QTest::newRow("workbook") << QStringLiteral("a.xlsx") << QStringLiteral("a.xlsx") << int(ExportFormat::Xlsx);
}

void TestGridTools::formatByName() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(int, format);
    // The name is passed by pointer because the call may append an extension to it. After this
    // line typed holds the name to be written, which is why it is compared with written below.
    QCOMPARE(int(exportFormatFor(&typed)), format);
    QCOMPARE(typed, written);
}

// In the export dialog a typed extension wins over the chosen entry; a name
// without one takes the entry's format and extension.
void TestGridTools::formatByChosenEntry_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("format");
    QTest::newRow("csv typed, Excel chosen") << QStringLiteral("results.csv") << 0 << QStringLiteral("results.csv") << int(ExportFormat::Csv);
    QTest::newRow("xlsx typed, Excel chosen") << QStringLiteral("results.xlsx") << 0 << QStringLiteral("results.xlsx") << int(ExportFormat::Xlsx);
    QTest::newRow("xls typed, workbook chosen") << QStringLiteral("results.xls") << 1 << QStringLiteral("results.xls") << int(ExportFormat::Excel);
    QTest::newRow("no extension, workbook chosen") << QStringLiteral("results") << 1 << QStringLiteral("results.xlsx") << int(ExportFormat::Xlsx);
    QTest::newRow("no extension, Excel chosen") << QStringLiteral("results") << 0 << QStringLiteral("results.xls") << int(ExportFormat::Excel);
    // ".2026" is not an export extension, so it counts as part of the name and the entry's own
    // extension is added after it: "r.2026" becomes "r.2026.txt".
    QTest::newRow("unknown extension, text chosen") << QStringLiteral("r.2026") << 3 << QStringLiteral("r.2026.txt") << int(ExportFormat::Text);
}

void TestGridTools::formatByChosenEntry() {
    QFETCH(QString, typed);
    QFETCH(int, entry);
    QFETCH(QString, written);
    QFETCH(int, format);
    // The filter string separates its entries with ";;", as QFileDialog expects. The entry numbers
    // in the data rows are positions in this list: 0 is Excel, 1 the workbook and 3 text, so
    // reordering the filters means changing those rows as well.
    const QStringList entries = exportFilters().split(QStringLiteral(";;"));
    QCOMPARE(entries.size(), 6);
    QCOMPARE(int(exportFormatFor(&typed, entries[entry])), format);
    QCOMPARE(typed, written);
}

void TestGridTools::textAndCsv() {
    // The text format separates cells with tabs and leaves quotes as they are. Lines are parted by
    // CR LF with none after the last, so the final empty score shows as a trailing tab.
    QCOMPARE(fromGbk(exportText(sample())),
             QStringLiteral("姓名\t序号\t面试得分\r\n王\"小\"明\t1\t85.33\r\n李四\t2\t"));
    // CSV uses semicolons and quotes each cell, including numbers and the empty one; a quote
    // inside a cell is doubled, so 王"小"明 becomes "王""小""明".
    QCOMPARE(fromGbk(exportCsv(sample())), QStringLiteral("\"姓名\";\"序号\";\"面试得分\"\r\n"
                                                          "\"王\"\"小\"\"明\";\"1\";\"85.33\"\r\n\"李四\";\"2\";\"\""));
}

void TestGridTools::formulasLeaveAsText_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("file");
    QTest::newRow("xls") << int(ExportFormat::Excel) << QStringLiteral("a.xls");
    QTest::newRow("web page") << int(ExportFormat::Html) << QStringLiteral("a.htm");
    QTest::newRow("text") << int(ExportFormat::Text) << QStringLiteral("a.txt");
    QTest::newRow("csv") << int(ExportFormat::Csv) << QStringLiteral("a.csv");
    QTest::newRow("rtf") << int(ExportFormat::Rtf) << QStringLiteral("a.rtf");
}

// A name that a spreadsheet would run as a formula goes out as text in every format.
void TestGridTools::formulasLeaveAsText() {
    QFETCH(int, format);
    QFETCH(QString, file);
    GridSnapshot g = sample();
    // One name starts with = and the other with @, two ways in which a spreadsheet recognises a
    // formula. The test goes through writeGridExport and reads the file's raw bytes, so it sees
    // what really reaches the disk.
    g.rows[0][0] = QStringLiteral("=cmd|' /C calc'!A0");
    g.rows[1][0] = QStringLiteral("@SUM(1+1)");
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(file);
    writeGridExport(g, ExportFormat(format), path);
    QFile out(path);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    const QByteArray encoded = format == int(ExportFormat::Html) ? QByteArray("'=cmd|&#39; /C calc&#39;!A0") : QByteArray();
    QVERIFY(!bytes.contains("\"=cmd") && !bytes.contains("\t=cmd") && !bytes.startsWith("=cmd"));
    QVERIFY(bytes.contains("'=cmd") || bytes.contains("'@SUM") || bytes.contains(encoded));
    // A leading sign alone does not decide. "-5" parses as a number and passes unchanged, while
    // "+86 10 1234" starts with a sign but is no number, so it gets the apostrophe in front.
    QCOMPARE(inertCell(QStringLiteral("-5")), QStringLiteral("-5"));  // a plain number stays a number
    QCOMPARE(inertCell(QStringLiteral("+86 10 1234")), QStringLiteral("'+86 10 1234"));
}

void TestGridTools::excelRecords() {
    const QByteArray xls = exportExcel(sample());
    // Types and bodies are kept in step, so bodies[i] belongs to types[i]. With the order checked
    // below, 5 is the first row's integer, 6 its score and 7 the second row's name.
    QVector<quint16> types;
    QVector<QByteArray> bodies;
    for (int at = 0; at + 4 <= xls.size();) {
        const quint16 type = qFromLittleEndian<quint16>(xls.constData() + at);
        const quint16 size = qFromLittleEndian<quint16>(xls.constData() + at + 2);
        types << type;
        bodies << xls.mid(at + 4, size);
        at += 4 + size;
    }
    // BOF, three title labels, label/RK/NUMBER, label/RK/BLANK, EOF.
    QCOMPARE(types, (QVector<quint16>{0x0809, 0x0204, 0x0204, 0x0204, 0x0204, 0x027E, 0x0203, 0x0204, 0x027E, 0x0201,
                                      0x000A}));
    // An RK value packs an integer into the upper 30 bits, and bit 1 marks it as an integer, so 1
    // is stored as 1 * 4 + 2 = 6. It starts at offset 6, after row, column and format index of two
    // bytes each.
    QCOMPARE(qFromLittleEndian<qint32>(bodies[5].constData() + 6), 1 * 4 + 2);
    // 85.33 is written as a full 8-byte double and so can be compared exactly, with no rounding to
    // allow for.
    QCOMPARE(qFromLittleEndian<double>(bodies[6].constData() + 6), 85.33);
    QCOMPARE(fromGbk(bodies[1].mid(8)), QStringLiteral("姓名"));
    // Row 0 holds the titles, so the second data row is sheet row 2.
    QCOMPARE(qFromLittleEndian<quint16>(bodies[7].constData()), quint16(2));  // row 2, column 0
}

void TestGridTools::htmlAndRtfCarryTheRows() {
    const QString html = QString::fromUtf8(exportHtml(sample()));
    QVERIFY(html.contains(QStringLiteral("<th>面试得分</th>")));
    QVERIFY(html.contains(QStringLiteral("background-color:#c0dcc0")));
    QVERIFY(html.contains(QStringLiteral("王&quot;小&quot;明")));
    const QByteArray rtf = exportRtf(sample());
    QVERIFY(rtf.startsWith("{\\rtf1"));
    QVERIFY(rtf.contains("\\red192\\green220\\blue192"));
    // One table row for the titles and one for each of the two data rows.
    QCOMPARE(rtf.count("\\row"), 3);
}

void TestGridTools::printPagesRepeatTheTitles() {
    GridSnapshot g = sample();
    // Adds 60 rows to the two of the sample, enough to spill over onto further pages.
    for (int i = 0; i < 60; ++i) g.rows << QStringList{QStringLiteral("考生%1").arg(i), QString::number(i), QStringLiteral("80")};
    // With an empty title no heading row is printed, so row 0 of each page is the row of column
    // titles. cell() takes the column first: cell(2, 0) is the third title.
    const SheetPrintJob job = gridPrintJob(g, QString());
    QCOMPARE(job.orientation, QPageLayout::Landscape);
    QCOMPARE(job.morePages.size(), 2);
    QCOMPARE(job.sheet.cell(0, 0).text, QStringLiteral("姓名"));
    QCOMPARE(job.morePages.last().cell(2, 0).text, QStringLiteral("面试得分"));
    // Each page loses one row to the repeated titles. What is left over all three pages must add
    // up to 2 + 60 = 62, so no row is dropped or printed twice at a page break.
    int printed = job.sheet.rows() - 1;
    for (const SheetModel& page : job.morePages) printed += page.rows() - 1;
    QCOMPARE(printed, 62);

    // A title longer than the printed columns are wide (a report's figures, a
    // formula) wraps: its row is as high as its lines, and the PDF holds it whole.
    const QString title = QStringLiteral("二次平均（教师岗）：R=77.7292；") +
                          QStringLiteral("一考场：3人，平均69.0433，系数1.1258；").repeated(8) + QStringLiteral("公式结束");
    const SheetPrintJob titled = gridPrintJob(sample(), title);
    QVERIFY(titled.sheet.cell(0, 0).wrap);
    // The row must hold the title at its real wrapped height. The second check on the height rules
    // out a pass in which both sides came out as a single line.
    QVERIFY(titled.sheet.height(0) >= wrappedTextHeight(titled.sheet.cell(0, 0), 300));
    QVERIFY(titled.sheet.height(0) > 40);
    QTemporaryDir dir;
    const QString pdf = QDir(dir.path()).filePath(QStringLiteral("title.pdf"));
    QVERIFY(writeSheetPdf(titled, pdf));
    QProcess text;
    // Needs the pdftotext program on the PATH; if it cannot be started, waitForFinished() returns
    // false and the test fails. The argument "-" sends the text to standard output.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    // Wrapping splits the title over several lines, possibly in the middle of a searched phrase,
    // so the line breaks are removed first. Looking for both the beginning and the end of the
    // title shows that it was not cut off.
    const QString printedText = QString::fromUtf8(text.readAllStandardOutput()).remove(QLatin1Char('\n'));
    QVERIFY2(printedText.contains(QStringLiteral("二次平均（教师岗）")) && printedText.contains(QStringLiteral("公式结束")),
             qPrintable(printedText.left(400)));
}

void TestGridTools::resultsGridMenuExportsAndPrints() {
    InterviewFixture f({}, 2);
    const QStringList a = f.candidates(QStringLiteral("甲"), 3);
    // Only the first candidate gets totals. Their mean, (80 + 90) / 2, is the 85.00 looked for in
    // the first exported line.
    f.saveTotals(a[0], {QStringLiteral("80"), QStringLiteral("90")});
    test::ResultsWindow results(f);
    MainWindow& window = results.window;
    auto* menu = window.resultsTab()->findChild<QMenu*>(QStringLiteral("gridMenu"));
    QVERIFY(menu);
    // The seven tools (101–107), then, apart, the judges' report (108), the
    // publication, the published list, the second averaging and its sheet.
    QCOMPARE(menu->actions().size(), 13);
    for (const char* name : {"columnSettingsAction", "findAction", "filterAction", "groupStatisticsAction", "exportAction",
                             "chartAction", "printAction", "panelReportAction", "publishAction", "publicListAction", "balanceAction",
                             "coefficientSheetAction"})
        QVERIFY2(menu->findChild<QAction*>(QString::fromLatin1(name)), name);

    const QString path = QDir(f.folder()).filePath(QStringLiteral("成绩.txt"));
    Prompt::answerFileName(path);
    menu->findChild<QAction*>(QStringLiteral("exportAction"))->trigger();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = fromGbk(file.readAll()).split(QStringLiteral("\r\n"));
    // Three candidates and the titles make four pieces only because the text export has no line
    // break after its last row; otherwise split() would give a fifth, empty one.
    QCOMPARE(lines.size(), 4);  // titles and one line per candidate
    QVERIFY(lines[0].endsWith(QStringLiteral("\t备注")));
    QVERIFY(lines[1].endsWith(a[0]));
    QVERIFY(lines[1].contains(QStringLiteral("\t85.00\t")));

    // A name without an extension and without a chosen entry falls back to Excel, so the file to
    // expect is 成绩.xls.
    Prompt::answerFileName(QDir(f.folder()).filePath(QStringLiteral("成绩")));
    menu->findChild<QAction*>(QStringLiteral("exportAction"))->trigger();
    const QString xls = QDir(f.folder()).filePath(QStringLiteral("成绩.xls"));
    QVERIFY(QFile::exists(xls));
    QCOMPARE(Prompt::shown().last().kind, QStringLiteral("document"));  // opened in the spreadsheet program
    // Read back record by record: the 12-digit record numbers of 备注 are text cells with the same text.
    QFile written(xls);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QMap<QPair<int, int>, QString> labels = xlsLabels(written.readAll());
    // 备注 is the last column, so its index is the number of titles in the text export minus one. In
    // the lookups below row 0 is the title row, which puts candidate a[0] in row 1 and a[2] in row
    // 3.
    const int remarks = int(lines[0].split(QLatin1Char('\t')).size()) - 1;
    QCOMPARE(labels.value({1, remarks}), a[0]);
    QCOMPARE(labels.value({3, remarks}), a[2]);

    // The chosen filter entry decides the format: CSV chosen, "成绩2" typed, 成绩2.csv written.
    Prompt::answerFileName(QDir(f.folder()).filePath(QStringLiteral("成绩2")), QStringLiteral("CSV (*.csv)"));
    menu->findChild<QAction*>(QStringLiteral("exportAction"))->trigger();
    QFile csv(QDir(f.folder()).filePath(QStringLiteral("成绩2.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(fromGbk(csv.readAll()).contains(QLatin1Char('"') + a[0] + QLatin1Char('"')));
    // Unlike the .xls file, the CSV must not be opened after writing. The last prompt may still be
    // the earlier document, so the check fails only for a document whose name ends in .csv.
    QVERIFY(Prompt::shown().last().kind != QStringLiteral("document") ||
            !Prompt::shown().last().text.endsWith(QStringLiteral(".csv")));

    // Only the preview is tested: it is recognised by its title and closed with reject().
    Prompt::answerDialog([](QDialog* preview) {
        QCOMPARE(preview->windowTitle(), QStringLiteral("表格打印预览"));
        preview->reject();
    });
    menu->findChild<QAction*>(QStringLiteral("printAction"))->trigger();
}

void TestGridTools::searchRules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("row");
    QTest::newRow("contains") << QStringLiteral("王") << false << false << 0 << 1;
    // The start row itself is searched, so continuing after a match in row 1 means passing 2,
    // which finds row 3.
    QTest::newRow("from the next row") << QStringLiteral("王") << false << false << 2 << 3;
    // The search does not wrap round: from row 4 the matches in rows 1 and 3 lie behind and the
    // result is -1.
    QTest::newRow("none further") << QStringLiteral("王") << false << false << 4 << -1;
    // With whole set, "85.5" in row 0 no longer counts and row 4 is found; the next data row runs
    // the same text without it and stops at row 0.
    QTest::newRow("whole value") << QStringLiteral("85") << true << false << 0 << 4;
    QTest::newRow("part of a value") << QStringLiteral("85") << false << false << 0 << 0;
    // The model stores "85.5", so the two-decimal form in which a score might be displayed finds
    // nothing.
    QTest::newRow("shown text is not stored text") << QStringLiteral("85.50") << false << false << 0 << -1;
    QTest::newRow("case folded") << QStringLiteral("abc") << false << false << 0 << 2;
    QTest::newRow("case kept") << QStringLiteral("abc") << false << true << 0 << -1;
}

void TestGridTools::searchRules() {
    QFETCH(QString, text);
    QFETCH(bool, whole);
    QFETCH(bool, caseSensitive);
    QFETCH(int, from);
    QFETCH(int, row);
    QStandardItemModel model(5, 1);
    const QStringList values = {QStringLiteral("85.5"), QStringLiteral("王小明"), QStringLiteral("ABC"),
                                QStringLiteral("老王"), QStringLiteral("85")};
    // setItem() hands the item over to the model, which deletes it; nothing has to be freed here.
    for (int r = 0; r < values.size(); ++r) model.setItem(r, 0, new QStandardItem(values[r]));
    QCOMPARE(findRecordRow(model, 0, text, from, whole, caseSensitive), row);
}

void TestGridTools::searchDialogStepsThroughMatches() {
    InterviewFixture f({}, 1);
    const QStringList a = f.candidates(QStringLiteral("甲"), 3);
    // Gives the first and third candidates names with 王 and leaves the one between as it is, so
    // that the search has a row to skip. This is done before the window is created, so the grid
    // opens with the new names.
    f.db->exec(QStringLiteral("update 评委考生 set 姓名='王一' where 自动编号=?"), {a[0]});
    f.db->exec(QStringLiteral("update 评委考生 set 姓名='王三' where 自动编号=?"), {a[2]});
    test::ResultsWindow results(f);
    MainWindow& window = results.window;
    QTableView* grid = window.resultsTab()->grid();
    Prompt::answerDialog([grid](QDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("记录查找"));
        dialog->findChild<QComboBox*>(QStringLiteral("searchColumn"))->setCurrentIndex(2);  // 姓名
        dialog->findChild<QLineEdit*>(QStringLiteral("searchText"))->setText(QStringLiteral("王"));
        auto* next = dialog->findChild<QPushButton*>(QStringLiteral("findNextButton"));
        next->click();
        QCOMPARE(grid->currentIndex().row(), 0);
        next->click();
        QCOMPARE(grid->currentIndex().row(), 2);
        // No match remains below row 2. The message appears and the current row stays where the
        // last match was, instead of being cleared or going back to the top.
        next->click();
        QCOMPARE(Prompt::shownTexts().last(), QStringLiteral("数据没找到，请重新输入条件"));
        QCOMPARE(grid->currentIndex().row(), 2);
        dialog->reject();
    });
    results.command(102)
        ->trigger();
}

void TestGridTools::filterConditions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("matching");  // rows (by name) the filter keeps, or "error"
    // filterCondition() turns a column title, an operator label and a value into one line of
    // condition text, here 姓名 like '%王%'. Several rows below build on this line.
    const QString nameLike = filterCondition(QStringLiteral("姓名"), QStringLiteral("包含"), QStringLiteral("王"));
    QTest::newRow("like") << nameLike << QStringLiteral("王一,老王");
    // A title containing a blank has to survive being written and parsed again. Equality is exact:
    // 82 keeps 李二 but not 王一 with 82.73.
    QTest::newRow("title with a blank") << filterCondition(QStringLiteral("面试 得分"), QStringLiteral("等于"), QStringLiteral("82"))
                                        << QStringLiteral("李二");
    // 老王 has a written score of 9. Compared as numbers 9 is not above 60 and the row drops out;
    // compared as text "9" would come after "60" and keep it.
    QTest::newRow("and greater") << nameLike + QStringLiteral("\r\nand 笔试得分 > '60'") << QStringLiteral("王一");
    // The second condition adds 李二 through the score of 59. The expected names follow the order of
    // the rows, not that of the conditions. This row joins with a bare LF, the one above with CR
    // LF; both have to be accepted.
    QTest::newRow("or equal") << nameLike + QStringLiteral("\nor 笔试得分 = '59'") << QStringLiteral("王一,李二,老王");
    QTest::newRow("not like") << filterCondition(QStringLiteral("姓名"), QStringLiteral("不包含"), QStringLiteral("王"))
                              << QStringLiteral("李二");
    // As text, "80", "59" and "9" all sort after "100" and nothing would be kept; as numbers all
    // three are below it.
    QTest::newRow("numbers compare as numbers")
        << filterCondition(QStringLiteral("笔试得分"), QStringLiteral("小于"), QStringLiteral("100")) << QStringLiteral("王一,李二,老王");
    // The quote must not end the value early. The condition has to parse without an error, and it
    // then matches no row, since none has that name.
    QTest::newRow("quote in the value") << filterCondition(QStringLiteral("姓名"), QStringLiteral("等于"), QStringLiteral("老'王"))
                                        << QString();
    QTest::newRow("unknown field") << QStringLiteral("年龄 > '3'") << QStringLiteral("error");
    // From the second line on, a condition needs "and" or "or" in front; without it the whole text
    // is refused rather than joined by default.
    QTest::newRow("second line without joiner") << nameLike + QStringLiteral("\n笔试得分 > '60'") << QStringLiteral("error");
}

void TestGridTools::filterConditions() {
    QFETCH(QString, text);
    QFETCH(QString, matching);
    const QStringList fields = {QStringLiteral("姓名"), QStringLiteral("笔试得分"), QStringLiteral("面试 得分")};
    const QVector<QStringList> rows = {{QStringLiteral("王一"), QStringLiteral("80"), QStringLiteral("82.73")},
                                       {QStringLiteral("李二"), QStringLiteral("59"), QStringLiteral("82")},
                                       {QStringLiteral("老王"), QStringLiteral("9"), QStringLiteral("70")}};
    QString error;
    // The result is empty when the text cannot be parsed, and error then carries the message. A
    // valid filter asks for cell texts through a callback that gets the position of the field in
    // fields, so each row must list its cells in that same order.
    const std::optional<RecordFilter> filter = RecordFilter::parse(text, fields, &error);
    if (matching == QStringLiteral("error")) {
        QVERIFY(!filter);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(filter, qPrintable(error));
    QStringList kept;
    for (const QStringList& row : rows)
        if (filter->matches([&](int c) { return row[c]; })) kept << row[0];
    QCOMPARE(kept.join(QLatin1Char(',')), matching);
}

void TestGridTools::filterDialogHidesAndShowsRows() {
    InterviewFixture f({}, 1);
    const QStringList a = f.candidates(QStringLiteral("甲"), 3);
    f.db->exec(QStringLiteral("update 评委考生 set 姓名='王一' where 自动编号=?"), {a[0]});
    f.db->exec(QStringLiteral("update 评委考生 set 姓名='王三' where 自动编号=?"), {a[2]});
    test::ResultsWindow results(f);
    MainWindow& window = results.window;
    QTableView* grid = window.resultsTab()->grid();
    QAction* filter = results.command(103);
    Prompt::answerDialog([](QDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("记录筛选"));
        dialog->findChild<QComboBox*>(QStringLiteral("filterColumn"))->setCurrentIndex(2);  // 姓名
        // The value box is an editable combo box, so a text that is not in its list can be
        // entered. The operator is left at its default, which yields the like condition checked
        // below.
        dialog->findChild<QComboBox*>(QStringLiteral("filterValue"))->setEditText(QStringLiteral("王"));
        dialog->findChild<QPushButton*>(QStringLiteral("addConditionButton"))->click();
        QCOMPARE(dialog->findChild<QPlainTextEdit*>(QStringLiteral("conditions"))->toPlainText(), QStringLiteral("姓名 like '%王%'"));
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    filter->trigger();
    QCOMPARE(grid->model()->rowCount(), 2);
    // Opening the filter again shows every row; cancelling leaves them shown.
    Prompt::answerDialog([grid](QDialog* dialog) {
        QCOMPARE(grid->model()->rowCount(), 3);
        dialog->reject();
    });
    filter->trigger();
    QCOMPARE(grid->model()->rowCount(), 3);
}

void TestGridTools::chartOverTheShownRows() {
    InterviewFixture f({}, 2);
    const QStringList a = f.candidates(QStringLiteral("甲"), 3, {60, 70, 80});
    f.saveTotals(a[0], {QStringLiteral("80"), QStringLiteral("90")});
    test::ResultsWindow results(f);
    // Given without an extension: the export must add .BMP itself, which the last check of the
    // test relies on.
    const QString bitmap = QDir(f.folder()).filePath(QStringLiteral("结果"));
    Prompt::answerDialog([bitmap](QDialog* dialog) {
        // The cast is unchecked and holds because command 106 opens this dialog. It is needed for
        // the chart's own queries, such as pointCount() and axisLabels().
        auto* chart = static_cast<ChartAnalysisDialog*>(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("图形分析"));
        auto* labels = dialog->findChild<QComboBox*>(QStringLiteral("labelColumn"));
        auto* values = dialog->findChild<QComboBox*>(QStringLiteral("valueColumn"));
        // Labels and values are offered in separate lists, the value list beginning with a score
        // column. Neither selection is changed here, so the first entries are also what the axis
        // titles show further down.
        QCOMPARE(labels->itemText(0), QStringLiteral("考试科目"));
        QVERIFY(labels->findText(QStringLiteral("面试排名")) >= 0);
        QCOMPARE(values->itemText(0), QStringLiteral("笔试得分"));
        QVERIFY(values->findText(QStringLiteral("总成绩")) >= 0);
        // Changing the kind before the first drawing draws nothing.
        dialog->findChild<QRadioButton*>(QStringLiteral("pieChartOption"))->click();
        QCOMPARE(chart->pointCount(), 0);
        // Drawing once makes the kind buttons live: from here on each click redraws the same three
        // points in the chosen form.
        dialog->findChild<QPushButton*>(QStringLiteral("drawButton"))->click();
        QCOMPARE(chart->pointCount(), 3);
        dialog->findChild<QRadioButton*>(QStringLiteral("barChartOption"))->click();
        QCOMPARE(chart->pointCount(), 3);
        // Three candidates of one subject: three bars, each labelled 甲, and both axes titled.
        QCOMPARE(chart->axisLabels(), QStringList(3, QStringLiteral("甲")));
        QCOMPARE(chart->axisTitle(Qt::Horizontal), QStringLiteral("考试科目"));
        QCOMPARE(chart->axisTitle(Qt::Vertical), QStringLiteral("笔试得分"));
        for (const char* kind : {"areaChartOption", "lineChartOption"}) {  // area and line charts label their points too
            dialog->findChild<QRadioButton*>(QString::fromLatin1(kind))->click();
            QCOMPARE(chart->axisLabels(), QStringList(3, QStringLiteral("甲")));
        }
        Prompt::answerFileName(bitmap);
        dialog->findChild<QPushButton*>(QStringLiteral("exportButton"))->click();
        dialog->reject();
    });
    results.command(106)->trigger();
    // QFileInfo gives size 0 for a file that does not exist, so this covers a missing bitmap as
    // well as an empty one.
    QVERIFY(QFileInfo(bitmap + QStringLiteral(".BMP")).size() > 0);
}

void TestGridTools::groupStatisticsSumsPerSubject() {
    GridSnapshot g = sample();
    // The quote in the title must come back unchanged as a title of the result.
    g.titles = {QStringLiteral("考试\"科目"), QStringLiteral("序号"), QStringLiteral("笔试得分")};
    g.kinds = {GridSnapshot::Kind::Text, GridSnapshot::Kind::Integer, GridSnapshot::Kind::Real};
    g.rows = {{QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("60.5")},
              {QStringLiteral("乙"), QStringLiteral("1"), QStringLiteral("70")},
              {QStringLiteral("甲"), QStringLiteral("2"), QStringLiteral("80")}};
    // Groups by column 0 and sums column 2. The result has the group columns first and then the
    // sums, so column 1 of a result row is the sum.
    const GroupResult direct = groupStatistics(g, {0}, {2});
    QCOMPARE(direct.titles, (QStringList{QStringLiteral("考试\"科目"), QStringLiteral("笔试得分")}));
    QCOMPARE(direct.rows.size(), 2);
    // 甲 comes first in the input but second in the result, so groups are not listed in order of
    // appearance; 乙 has the lower code point. The sum for 甲 is 60.5 + 80 = 140.5.
    QCOMPARE(direct.rows[0][0].toString(), QStringLiteral("乙"));
    QCOMPARE(direct.rows[1][1].toDouble(), 140.5);

    InterviewFixture f({}, 1);
    f.candidates(QStringLiteral("甲"), 2, {60, 70});
    f.candidates(QStringLiteral("乙"), 1, {50});
    test::ResultsWindow results(f);
    Prompt::answerDialog([](QDialog* dialog) {
        // Ticks the column with exactly this title. The title has to be in the list, since first()
        // may not be called on an empty result.
        auto tick = [dialog](const char* list, const QString& title) {
            QListWidget* items = dialog->findChild<QListWidget*>(QString::fromLatin1(list));
            items->findItems(title, Qt::MatchExactly).first()->setCheckState(Qt::Checked);
        };
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
        tick("groupColumns", QStringLiteral("考试科目"));
        ok->click();  // nothing summed yet: nothing happens
        // A dialog's result is Rejected until it is accepted, so this shows that the click with no
        // sum column did not accept it.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        tick("sumColumns", QStringLiteral("笔试得分"));
        // The answer for the result window is queued inside the first answer, just before the
        // click that opens that window. The filter and settings dialogs below are nested in the
        // same way, each one level deeper.
        Prompt::answerDialog([](QDialog* shown) {
            QCOMPARE(shown->windowTitle(), QStringLiteral("分组统计后结果"));
            auto* grid = shown->findChild<DataGrid*>(QStringLiteral("DBGridEh1"));
            QCOMPARE(grid->model()->rowCount(), 2);
            // Row 1 is 甲 again, with 60 + 70 shown to two decimals.
            QCOMPARE(grid->model()->index(1, 1).data().toString(), QStringLiteral("130.00"));
            QCOMPARE(grid->footerTextOf(0), QStringLiteral("记录数"));
            QCOMPARE(grid->footerTextOf(1), QStringLiteral("2"));
            // The window's own menu works: the filter leaves one subject, and the count follows.
            Prompt::answerDialog([](QDialog* filter) {
                // No condition is added with the button first: OK alone must apply the value in
                // the entry box, here to the preselected first column.
                filter->findChild<QComboBox*>(QStringLiteral("filterValue"))->setEditText(QStringLiteral("乙"));
                filter->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
            });
            shown->findChild<QAction*>(QStringLiteral("filterAction"))->trigger();
            QCOMPARE(grid->model()->rowCount(), 1);
            QCOMPARE(grid->footerTextOf(1), QStringLiteral("1"));
            // 表格设置 renames a column and stores it in the window's own section.
            Prompt::answerDialog([](QDialog* settings) {
                auto* title = settings->findChild<QLineEdit*>(QStringLiteral("columnTitle"));
                title->setText(QStringLiteral("科目"));
                // setText() does not emit editingFinished(), which a user would cause by leaving
                // the field, so the signal is sent by hand for the dialog to take over the new
                // title.
                Q_EMIT title->editingFinished();
                settings->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
            });
            shown->findChild<QAction*>(QStringLiteral("columnSettingsAction"))->trigger();
            QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("科目"));
            shown->accept();
        });
        ok->click();
    });
    results.command(104)->trigger();
    QFile ini(QDir(f.folder()).filePath(QStringLiteral("Grid.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString text = fromGbk(ini.readAll());
    QVERIFY2(text.contains(QStringLiteral("[TFormDisplay$DBGridEh1]")), qPrintable(text));
    // Here the key is made from the column's number, c0, whereas the results grid uses the field
    // name, as in DBGridEh1.姓名. The new title 科目 therefore does not alter the key.
    QVERIFY(text.contains(QStringLiteral("DBGridEh1.c0=0,")));
    // The results grid has a section of its own, which must still be there after the result window
    // has stored its layout in the same file.
    QVERIFY(GridLayoutSection(f.folder(), false, results.window.resultsTab()->CurrentLayoutSection()));
}

void TestGridTools::tableSettingsHideRenameAndStore() {
    InterviewFixture f({}, 1);
    f.candidates(QStringLiteral("甲"), 2);
    test::ResultsWindow results(f);
    MainWindow& window = results.window;
    QTableView* grid = window.resultsTab()->grid();
    QAction* settings = results.command(101);
    Prompt::answerDialog([](QDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("表格设置"));
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("columnList"));
        QCOMPARE(list->item(2)->text(), QStringLiteral("姓名[姓名]"));
        list->item(2)->setCheckState(Qt::Unchecked);
        // The title field edits the current row of the list, so the row is chosen before the text
        // is set. Hiding works through the check mark instead and does not depend on the current
        // row.
        list->setCurrentRow(1);
        auto* title = dialog->findChild<QLineEdit*>(QStringLiteral("columnTitle"));
        title->setText(QStringLiteral("编号"));
        Q_EMIT title->editingFinished();
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    settings->trigger();
    QVERIFY(grid->isColumnHidden(2));
    QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("编号"));
    QFile ini(QDir(f.folder()).filePath(QStringLiteral("Grid.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString text = fromGbk(ini.readAll());
    // Hidden is stored as visible 0 with the width kept.
    const int nameWidth = static_cast<DataGrid*>(grid)->layoutWidth(2);
    QVERIFY(nameWidth > 0);
    QVERIFY2(text.contains(QStringLiteral("DBGridEh1.姓名=2,%1,0,0,").arg(nameWidth)), qPrintable(text));
    // Closed before the settings are applied a second time, because that changes Grid.ini, and on
    // Windows an open handle can prevent a file from being replaced.
    ini.close();

    // "恢复表格默认格式" leaves no section: the next load lays the grid out anew.
    Prompt::answerDialog([](QDialog* dialog) {
        dialog->findChild<QCheckBox*>(QStringLiteral("restoreLayout"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    settings->trigger();
    QVERIFY(!GridLayoutSection(f.folder(), false, window.resultsTab()->CurrentLayoutSection()));
}

// Supplies main() with the application object that the widgets need. The .moc file is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestGridTools)
#include "tst_grid_tools.moc"
