// The results grid as the operator uses it: frozen columns, the totals row,
// hidden columns, the table-settings dialog and what exports carry.
#include "kelvor/MainWindow.h"
#include "grid/ChartAnalysis.h"
#include "grid/ColumnSettings.h"
#include "grid/DataGrid.h"
#include "grid/GridExport.h"
#include "grid/GridLayoutSection.h"
#include "grid/GridTableModel.h"
#include "results/ResultsModel.h"
#include "results/ResultsTab.h"
#include "links/Gbk.h"
#include "ui/Prompt.h"
#include "support/InterviewFixture.h"
#include "support/ResultsWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace kelvor;
using kelvor::test::InterviewFixture;

namespace {

// The text exports are read back as GBK, so the Chinese titles and totals in them can be compared
// as QStrings.
QString fileText(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return fromGbk(file.readAll());
}

// Reads an .xls with xlrd, the reader of Python's spreadsheet tools: every
// cell as [row, column, type, value] (type 1 text, 2 number).
// Every cell of a spreadsheet's first sheet as [row, column, type, value],
// type 1 for text and 2 for a number (xlrd's codes). An .xls is read by xlrd;
// an .xlsx as the ZIP of XML it is, by Python's own modules.
QJsonArray xlsCells(const QString& path) {
    // Both scripts print the same JSON shape, with rows and columns counted from 0. For .xlsx the
    // column letters are read as a base-26 number: AB gives 1 * 26 + 2 = 28, less one is column
    // 27. Text cells hold an index into the shared strings, whose pieces are joined first. An
    // .xlsx cell without a value is left out of the list, while the .xls script reports each cell
    // of the sheet's rectangle, blank ones too.
    const QString script = path.endsWith(QStringLiteral(".xlsx")) ? QStringLiteral(
        "import sys, json, re, zipfile, xml.etree.ElementTree as E\n"
        "n = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "ss = [''.join(t.text or '' for t in si.iter(n + 't')) for si in E.fromstring(z.read('xl/sharedStrings.xml')).iter(n + 'si')]\n"
        "out = []\n"
        "for c in E.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(n + 'c'):\n"
        "    col, row = re.match(r'([A-Z]+)([0-9]+)', c.get('r')).groups()\n"
        "    ci = 0\n"
        "    for ch in col: ci = ci * 26 + ord(ch) - 64\n"
        "    v = c.find(n + 'v')\n"
        "    if v is None: continue\n"
        "    text = c.get('t') == 's'\n"
        "    out.append([int(row) - 1, ci - 1, 1 if text else 2, ss[int(v.text)] if text else float(v.text)])\n"
        "print(json.dumps(out))\n") : QStringLiteral(
        "import sys, json, xlrd\n"
        "s = xlrd.open_workbook(sys.argv[1], encoding_override='gbk').sheet_by_index(0)\n"
        "print(json.dumps([[r, c, s.cell_type(r, c), s.cell_value(r, c)] for r in range(s.nrows) for c in range(s.ncols)]))\n");
    // The program and its arguments are passed as a list without a shell, so spaces and Chinese
    // characters in the path need no quoting. With -c the script sees the path as sys.argv[1].
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    python.waitForFinished(30000);
    // A script that fails prints no JSON, which parses to an empty array. The caller then finds no
    // cells and its comparisons fail.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Tries the import in a separate interpreter, because only Python itself can tell whether it finds
// the module.
bool haveXlrd() {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import xlrd")});
    // All three conditions are needed: Python started and ended in time, it did not crash, and the
    // import raised nothing. An ImportError ends Python with exit code 1.
    return python.waitForFinished(30000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// The entry of a column in the table-settings list.
int entryOf(QDialog* dialog, const QString& field) {
    // Entries read title[field], so the search goes by the bracketed field at the end. It still
    // finds a column after its title has been changed: 考试科目 matches 科目[考试科目].
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("columnList"));
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().endsWith(QLatin1Char('[') + field + QLatin1Char(']'))) return i;
    return -1;
}

// Clicks the real button by its object name, so the dialog's own handlers run as they do for the
// operator. The name must exist in the dialog, as the result of the search is used at once.
void press(QDialog* dialog, const char* name) { dialog->findChild<QPushButton*>(QString::fromLatin1(name))->click(); }

}  // namespace

// Each test builds its own interview in an InterviewFixture, opens a ResultsWindow on it and works
// the grid through the toolbar commands. Dialogs are answered by functions queued in Prompt before
// the command is triggered; the checks inside them run while that dialog is open. Qt Test calls
// init and cleanup around each test and around each row of a _data table.
class TestResultsGrid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Prompt::startScript(); }
    void cleanup() {
        // An answer still queued means a dialog never opened, so the checks in that answer never
        // ran. Without this line such a test would pass.
        QCOMPARE(Prompt::pendingAnswers(), 0);
        Prompt::stopScript();
    }
    void frozenColumnsStayInView();
    void totalsRowKinds_data();
    void totalsRowKinds();
    void settingsDialogRules();
    void hiddenColumnIsLeftOutEverywhere();
    void xlsReadsBackWithTextAndTotals_data();
    void xlsReadsBackWithTextAndTotals();
};

// The frozen part is a second view lying over the grid, so the test compares the two: which
// columns each shows, where they lie after scrolling sideways, and whether row, selection and
// vertical position stay in step.
void TestResultsGrid::frozenColumnsStayInView() {
    InterviewFixture f({}, 7);
    const QStringList a = f.candidates(QStringLiteral("综合岗"), 30);
    test::ResultsWindow results(f);
    // The window is kept narrow so that seven judges' columns do not fit, and 30 candidates give
    // enough rows to scroll down to row 25.
    results.window.resize(850, 600);
    results.window.show();
    // The positions measured below depend on the layout, which is only settled once the window is
    // on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&results.window));
    auto* grid = static_cast<DataGrid*>(results.grid());
    QCOMPARE(grid->frozenColumns(), 3);
    QTableView* frozen = grid->frozenView();
    QVERIFY(frozen->isVisible());
    // The frozen view has all the model's columns and hides those from index 3 on: column 2 must
    // be visible in it, column 3 hidden.
    for (int c = 0; c < grid->model()->columnCount(); ++c) QCOMPARE(frozen->isColumnHidden(c), c >= 3);

    // With seven judges the last columns are off-screen; scrolled to them, subject,
    // number and name are still in view where they were.
    QScrollBar* bar = grid->horizontalScrollBar();
    // Without anything to scroll, the checks that follow would pass and prove nothing.
    QVERIFY(bar->maximum() > 0);
    const int frozenX = frozen->x();
    bar->setValue(bar->maximum());
    QCOMPARE(frozen->x(), frozenX);
    QVERIFY(frozen->isVisible());
    // Column 2 starts exactly after columns 0 and 1, so the frozen view has not scrolled sideways
    // itself.
    QCOMPARE(frozen->visualRect(frozen->model()->index(0, 2)).left(), frozen->columnWidth(0) + frozen->columnWidth(1));
    // The last column is 备注, which is shown 0 wide, so the last one with something to see is the
    // one before it.
    const int totalRank = grid->model()->columnCount() - 2;
    const QRect last = grid->visualRect(grid->model()->index(0, totalRank));
    // Scrolled to the end, the column must lie wholly in the viewport and must not be covered by
    // the frozen part. Two pixels are allowed for at the border.
    QVERIFY(last.right() <= grid->viewport()->width() && last.left() >= frozen->width() - 2);
    // Choosing a row scrolls only up and down; the frozen and the scrolled part show the same row.
    grid->setCurrentIndex(grid->model()->index(25, 0));
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(frozen->verticalScrollBar()->value(), grid->verticalScrollBar()->value());
    // The selection is compared as well as the position, because the frozen view paints the row's
    // first three cells itself.
    QVERIFY(frozen->selectionModel()->isRowSelected(25, {}));
    // Home goes to the row's first column and brings the first scrolled columns back.
    grid->setFocus();
    // Starts from the far end of the row, so that Home has both a column to leave and a scroll
    // position to undo.
    grid->setCurrentIndex(grid->model()->index(25, totalRank));
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(grid, Qt::Key_Home);
    QCOMPARE(grid->currentIndex().column(), 0);
    QCOMPARE(bar->value(), 0);
}

void TestResultsGrid::totalsRowKinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Over the rows the filter leaves (subject 甲: written marks 60.5 and 70), current row the first.
    QTest::newRow("sum") << int(ColumnFooter::Sum) << QString() << QStringLiteral("130.50");
    // (60.5 + 70) / 2 = 65.25. If the row of the other subject were counted as well it would be
    // (60.5 + 70 + 90) / 3 = 73.50.
    QTest::newRow("average") << int(ColumnFooter::Average) << QString() << QStringLiteral("65.25");
    QTest::newRow("count") << int(ColumnFooter::Count) << QString() << QStringLiteral("2");
    // This kind takes the mark of the current row instead of combining rows: 60.5, written with
    // two decimals.
    QTest::newRow("field value") << int(ColumnFooter::FieldValue) << QString() << QStringLiteral("60.50");
    QTest::newRow("fixed text") << int(ColumnFooter::FixedText) << QStringLiteral("合计") << QStringLiteral("合计");
    // The text is set but must not appear, since only the fixed-text kind uses it.
    QTest::newRow("none") << int(ColumnFooter::None) << QStringLiteral("合计") << QString();
    // A number that belongs to no kind has to behave like none and leave the cell empty.
    QTest::newRow("kind out of range") << 9 << QStringLiteral("合计") << QString();
}

// Each kind is checked twice, once in the grid's own totals row and once in the last line of a
// text export, so that the two cannot drift apart.
void TestResultsGrid::totalsRowKinds() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    InterviewFixture f({}, 1);
    f.candidates(QStringLiteral("甲"), 2, {60.5, 70});
    // The third candidate is there to be filtered out. Counted by mistake, the 90 would turn the
    // sum into 220.50 and the count into 3.
    f.candidates(QStringLiteral("乙"), 1, {90});
    test::ResultsWindow results(f);
    auto* grid = static_cast<DataGrid*>(results.grid());
    auto* model = static_cast<GridTableModel*>(grid->model());
    QString error;
    model->setRowFilter(RecordFilter::parse(QStringLiteral("考试科目 = '甲'"), model->filterFields(), &error));
    // Makes sure the filter has taken effect before any total is compared.
    QCOMPARE(model->rowCount(), 2);
    // Only the field value kind depends on the current row; it is set for every kind to keep the
    // set-up the same.
    grid->setCurrentIndex(model->index(0, 0));
    grid->setColumnFooter(3, ColumnFooter{kind, QStringLiteral("笔试得分"), text});
    grid->setFooterShown(true);
    QCOMPARE(grid->footerTextOf(3), expected);
    // The export ends with the totals row.
    const QString path = QDir(f.folder()).filePath(QStringLiteral("合计.txt"));
    writeGridExport(snapshotOf(*grid), ExportFormat::Text, path);
    const QStringList lines = fileText(path).split(QStringLiteral("\r\n"));
    // One line of titles, two candidates and the totals make four. The file must not end in a line
    // break, which would add an empty fifth piece, and the totals line is written even when its
    // text is empty.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.last().split(QLatin1Char('\t')).value(3), expected);
}

// One pass through the dialog covers presets, enabled fields, a refused width and the accepted
// settings. The checks after the command then look for the same settings in the grid, and again
// after the tab has been left and reopened.
void TestResultsGrid::settingsDialogRules() {
    InterviewFixture f({}, 2);
    const QStringList a = f.candidates(QStringLiteral("甲"), 2, {60, 70});
    test::ResultsWindow results(f);
    auto* grid = static_cast<DataGrid*>(results.grid());
    const int columns = grid->model()->columnCount();
    // Only queued here; it runs inside the trigger call further down, when the dialog opens.
    Prompt::answerDialog([columns](QDialog* dialog) {
        auto* kind = dialog->findChild<QComboBox*>(QStringLiteral("sumKind"));
        auto* field = dialog->findChild<QComboBox*>(QStringLiteral("sumField"));
        auto* value = dialog->findChild<QLineEdit*>(QStringLiteral("sumValue"));
        auto* width = dialog->findChild<QLineEdit*>(QStringLiteral("columnWidth"));
        auto* title = dialog->findChild<QLineEdit*>(QStringLiteral("columnTitle"));
        auto* footer = dialog->findChild<QCheckBox*>(QStringLiteral("showFooter"));
        auto* frozen = dialog->findChild<QSpinBox*>(QStringLiteral("frozenColumns"));
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("columnList"));
        QCOMPARE(frozen->minimum(), 0);
        // At least one column has to remain that can scroll.
        QCOMPARE(frozen->maximum(), columns - 1);
        QCOMPARE(frozen->value(), 3);
        QVERIFY(!footer->isChecked());

        // 合计值 on 笔试得分: the field is preset to the column's own, and the totals row ticked.
        list->setCurrentRow(entryOf(dialog, QStringLiteral("笔试得分")));
        // Moves the field off any earlier choice, so that the preset checked below can only come
        // from choosing the kind.
        field->setCurrentIndex(0);
        kind->setCurrentIndex(5);
        // Setting the index from code does not send activated, which Qt keeps for a choice by the
        // user, so the signal is sent by hand.
        Q_EMIT kind->activated(5);
        QCOMPARE(field->currentText(), QStringLiteral("笔试得分"));
        // A sum needs a field and no text; the fixed text further down needs the opposite.
        QVERIFY(field->isEnabled() && !value->isEnabled());
        QVERIFY(footer->isChecked());

        // 显示文字 under 考试科目.
        list->setCurrentRow(entryOf(dialog, QStringLiteral("考试科目")));
        // Selecting another column loads that column's own kind, not the one just set for 笔试得分.
        QCOMPARE(kind->currentIndex(), 0);
        kind->setCurrentIndex(1);
        Q_EMIT kind->activated(1);
        QVERIFY(value->isEnabled() && !field->isEnabled());
        value->setText(QStringLiteral("合计"));
        // setText does not send editingFinished either; leaving the field would.
        Q_EMIT value->editingFinished();

        // A width that is not a whole number: said once, the dialog stays open, the title is kept.
        title->setText(QStringLiteral("科目"));
        width->setText(QStringLiteral("9o"));
        Q_EMIT width->editingFinished();
        QCOMPARE(Prompt::shownTexts().size(), 2);  // the dialog, then one message
        QVERIFY(Prompt::shownTexts().last().contains(QStringLiteral("9o")));
        press(dialog, "okButton");
        // A QDialog reports Rejected until it is accepted, so this shows that OK with the bad
        // width did not go through.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(list->currentItem()->text(), QStringLiteral("科目[考试科目]"));
        width->setText(QStringLiteral("90"));
        frozen->setValue(2);
        press(dialog, "okButton");
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    });
    results.command(101)->trigger();
    QVERIFY(grid->footerShown());
    // Asks whether the bar would be visible within the tab, which holds whether or not the window
    // itself is on screen.
    QVERIFY(grid->footerBar()->isVisibleTo(results.window.resultsTab()));
    QCOMPARE(grid->footerTextOf(3), QStringLiteral("130.00"));
    QCOMPARE(grid->footerTextOf(0), QStringLiteral("合计"));
    QCOMPARE(grid->frozenColumns(), 2);
    QCOMPARE(grid->columnWidth(0), 90);
    // The settings Grid.ini does not hold stay for the next load of the tab.
    results.window.pages()->setCurrentIndex(MainWindow::SetupPage);
    results.window.pages()->setCurrentIndex(MainWindow::ResultsPage);
    QCOMPARE(grid->frozenColumns(), 2);
    QCOMPARE(grid->footerTextOf(3), QStringLiteral("130.00"));
    QCOMPARE(grid->columnWidth(0), 90);
}

// Hides 姓名 through the dialog, then goes through the export and each tool's column choices. After
// that it shows the column again and finally restores the default layout, each step starting from
// the state the one before left.
void TestResultsGrid::hiddenColumnIsLeftOutEverywhere() {
    InterviewFixture f({}, 1);
    const QStringList a = f.candidates(QStringLiteral("甲"), 2, {60, 70});
    test::ResultsWindow results(f);
    auto* grid = static_cast<DataGrid*>(results.grid());
    // Noted before the column is hidden; both showing it again and restoring the default must come
    // back to this width.
    const int nameWidth = grid->columnWidth(2);
    Prompt::answerDialog([](QDialog* dialog) {
        dialog->findChild<QListWidget*>(QStringLiteral("columnList"))->item(entryOf(dialog, QStringLiteral("姓名")))->setCheckState(Qt::Unchecked);
        press(dialog, "okButton");
    });
    results.command(101)->trigger();
    QVERIFY(grid->isColumnHidden(2));

    // Not exported (备注, shown 0 wide, is), and offered by no tool.
    const QString path = QDir(f.folder()).filePath(QStringLiteral("成绩.txt"));
    Prompt::answerFileName(path);
    results.command(105)->trigger();
    const QStringList titles = fileText(path).split(QStringLiteral("\r\n")).first().split(QLatin1Char('\t'));
    QVERIFY(!titles.contains(QStringLiteral("姓名")));
    QCOMPARE(titles.last(), QStringLiteral("备注"));
    // Command 106 is listed twice because its dialog has two column boxes; it is opened once for
    // each.
    const QList<QPair<int, QString>> tools = {{102, QStringLiteral("searchColumn")}, {103, QStringLiteral("filterColumn")},
                                              {106, QStringLiteral("labelColumn")}, {106, QStringLiteral("valueColumn")}};
    for (const auto& [command, box] : tools) {
        // The name is copied into a capture of its own, because a structured binding cannot be
        // captured directly before C++20.
        Prompt::answerDialog([box = box](QDialog* dialog) {
            auto* offered = dialog->findChild<QComboBox*>(box);
            // In an empty box the search below would find nothing and pass for the wrong reason.
            QVERIFY(offered->count() > 0);
            QCOMPARE(offered->findText(QStringLiteral("姓名")), -1);
            dialog->reject();
        });
        results.command(command)->trigger();
    }
    // The chart still draws the column it names.
    Prompt::answerDialog([&a](QDialog* dialog) {
        auto* labels = dialog->findChild<QComboBox*>(QStringLiteral("labelColumn"));
        labels->setCurrentIndex(labels->findText(QStringLiteral("备注")));
        auto* values = dialog->findChild<QComboBox*>(QStringLiteral("valueColumn"));
        values->setCurrentIndex(values->findText(QStringLiteral("笔试得分")));
        press(dialog, "drawButton");
        // 备注 holds the record numbers, so the axis must carry the candidates' numbers in order.
        QCOMPARE(static_cast<ChartAnalysisDialog*>(dialog)->axisLabels(), a);
        dialog->reject();
    });
    results.command(106)->trigger();
    Prompt::answerDialog([](QDialog* dialog) {
        // The groups are picked from a list rather than a combo box, so this dialog cannot go
        // through the loop above.
        auto* groups = dialog->findChild<QListWidget*>(QStringLiteral("groupColumns"));
        QVERIFY(groups->findItems(QStringLiteral("姓名"), Qt::MatchExactly).isEmpty());
        dialog->reject();
    });
    results.command(104)->trigger();

    // 全选 shows it again with its width; 备注 stays 0 wide.
    const auto buttons = [](QDialog* d, const char* caption) {
        // Finds a button by its caption, including the & of its shortcut.
        for (auto* b : d->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8(caption)) return b;
        // The cast gives both returns the same type, which the lambda needs to deduce its result.
        return static_cast<QPushButton*>(nullptr);
    };
    Prompt::answerDialog([&](QDialog* dialog) {
        buttons(dialog, "全选(&S)")->click();
        press(dialog, "okButton");
    });
    results.command(101)->trigger();
    QVERIFY(!grid->isColumnHidden(2));
    QCOMPARE(grid->columnWidth(2), nameWidth);
    const int remarks = grid->model()->columnCount() - 1;
    // The two questions differ: the column is switched on in the settings, yet the view hides it
    // because it has no width.
    QVERIFY(grid->isColumnShown(remarks) && grid->isColumnHidden(remarks));

    // Restore default: the automatic layout at once, and it stays (no width save comes after).
    // A renamed title and a totals row go back too, with nothing left for the next export.
    grid->setColumnWidth(2, 150);
    // Title, totals row and width are all changed first, so that restoring has something to undo
    // in each.
    grid->tableModel()->setTitle(2, QStringLiteral("考生姓名"));
    grid->setColumnFooter(0, ColumnFooter{ColumnFooter::FixedText, {}, QStringLiteral("合计")});
    grid->setFooterShown(true);
    Prompt::answerDialog([](QDialog* dialog) {
        dialog->findChild<QCheckBox*>(QStringLiteral("restoreLayout"))->setChecked(true);
        press(dialog, "okButton");
    });
    results.command(101)->trigger();
    QCOMPARE(grid->columnWidth(2), nameWidth);
    QCOMPARE(grid->model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("姓名"));
    QVERIFY(!grid->footerShown());
    QVERIFY(snapshotOf(*grid).footer.isEmpty());
    // The timer is looked up by name and must be found. If it were still running, it would save
    // the current widths after the restore and so bring back a stored layout.
    const auto* save = results.window.resultsTab()->findChild<QTimer*>(QStringLiteral("GridWidthsSave"));
    QVERIFY(save && !save->isActive());
    QVERIFY(!GridLayoutSection(f.folder(), false, results.window.resultsTab()->CurrentLayoutSection()));
}

void TestResultsGrid::xlsReadsBackWithTextAndTotals_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("format");
    QTest::newRow("xls") << QStringLiteral("成绩.xls") << int(ExportFormat::Excel);
    QTest::newRow("xlsx") << QStringLiteral("成绩.xlsx") << int(ExportFormat::Xlsx);
}

// Exports the grid and has Python read the file, so the check does not rely on the program's own
// idea of the format.
void TestResultsGrid::xlsReadsBackWithTextAndTotals() {
    QFETCH(QString, file);
    QFETCH(int, format);
    if (!haveXlrd()) QSKIP("xlrd (python3-xlrd) is not installed");
    InterviewFixture f({}, 1);
    const QStringList a = f.candidates(QStringLiteral("甲"), 2, {60, 70});
    test::ResultsWindow results(f);
    auto* grid = static_cast<DataGrid*>(results.grid());
    grid->setColumnFooter(0, ColumnFooter{ColumnFooter::FixedText, {}, QStringLiteral("合计")});
    grid->setColumnFooter(3, ColumnFooter{ColumnFooter::Sum, QStringLiteral("笔试得分"), {}});
    grid->setFooterShown(true);
    const QString path = QDir(f.folder()).filePath(file);
    writeGridExport(snapshotOf(*grid), ExportFormat(format), path);
    // Keyed by row and column, so the order of the cells and any left out do not matter. A missing
    // cell gives an empty array, which fails the comparisons.
    QMap<QPair<int, int>, QJsonArray> cells;
    for (const QJsonValue& cell : xlsCells(path)) cells.insert({cell[0].toInt(), cell[1].toInt()}, cell.toArray());
    const int remarks = grid->model()->columnCount() - 1;
    QCOMPARE(cells.value({0, 2})[3].toString(), QStringLiteral("姓名"));
    // The 12-digit record numbers read back as the same text, not as numbers.
    QCOMPARE(cells.value({1, remarks})[2].toInt(), 1);
    QCOMPARE(cells.value({1, remarks})[3].toString(), a[0]);
    QCOMPARE(cells.value({2, remarks})[3].toString(), a[1]);
    QCOMPARE(cells.value({1, 3})[3].toDouble(), 60.0);
    // The totals row: the fixed text as text, the sum as a number.
    QCOMPARE(cells.value({3, 0})[3].toString(), QStringLiteral("合计"));
    // Row 0 holds the titles and rows 1 and 2 the candidates, so the totals are in row 3. Type 2
    // is a number: 60 + 70 = 130.
    QCOMPARE(cells.value({3, 3})[2].toInt(), 2);
    QCOMPARE(cells.value({3, 3})[3].toDouble(), 130.0);
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestResultsGrid)
#include "tst_results_grid.moc"
