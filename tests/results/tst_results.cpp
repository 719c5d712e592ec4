/*
 * Runs the interview results from stored marks to what a user sees: database rows are loaded into
 * a table, a model sorts and colours it, and the main window shows it, reports on it and exports
 * it. The tests that need stored data build their own InterviewFixture, save marks through the
 * tally, and in places edit rows by SQL to reach states a normal save does not leave. Window tests
 * put a WorkbenchContext over the fixture's database and work the real widgets, finding them by
 * object name. Dialogs are answered by a script shared through Prompt, so an answer must be queued
 * before the action that asks for it. Files written on the way are read back and decoded to check
 * their content.
 */
#include "kelvor/MainWindow.h"
#include "grid/DataGrid.h"
#include "grid/GridLayoutSection.h"
#include "grid/GridLayoutStore.h"
#include "results/PanelReportDialog.h"
#include "results/Results.h"
#include "results/ResultsModel.h"
#include "results/ResultsTab.h"
#include "results/PublicList.h"
#include "files/Workbook.h"
#include "scoring/Publication.h"
#include "scoring/Tally.h"
#include "entry/EntryServer.h"
#include "store/ServerChanges.h"
#include "ui/WorkbenchContext.h"
#include "links/Gbk.h"
#include "ui/Prompt.h"
#include "support/InterviewFixture.h"
#include "support/ResultsWindow.h"

#include <QAction>
#include <QBoxPlotSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QPushButton>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QProcess>

using namespace kelvor;
using kelvor::test::InterviewFixture;
using kelvor::test::ResultsWindow;

// Qt Test runs each private slot as a test, except init and cleanup, which it calls before and
// after each one. The tests share no members, so each can be run by itself.
class TestResults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The script starts afresh for each test, so answers queued and texts shown in one test do not
    // count in the next.
    void init() { Prompt::startScript(); }
    void otherRoomsSavesShowWithinASecond();
    void savesInThisProgramShowWithinASecond();
    // A prompt that no test step expected fails the test here, even when its own checks passed.
    // The list is compared before the script is stopped.
    void cleanup() {
        QCOMPARE(Prompt::unexpected(), QStringList());
        Prompt::stopScript();
    }
    void judgeColumnsFillByPosition();
    void structureItemColumns();
    void gridIniRoundTrip();
    void resultsTabColoursSortsAndRemembersWidths();
    void structureDisplayWithoutItemsFallsBack();
    void chineseSortsByPinyin();
    void judgeReportFromTheResultsMenu();
    void publicListPerPost();
};

// Names sort as a Chinese reader expects (阿 a, 李 li, 王 wang, 张 zhang), not by code point
// (张 5F20 before 李 674E); the subjects group the same way.
void TestResults::chineseSortsByPinyin() {
    // The table is filled by hand with two columns only, so this test needs no database and no
    // window.
    ResultsTable table;
    table.fields = {QStringLiteral("考试科目"), QStringLiteral("姓名")};
    table.titles = table.fields;
    for (const char16_t* name : {u"张三", u"李四", u"王五", u"阿明"})
        table.rows.push_back({QStringLiteral("综合岗"), QString::fromUtf16(name)});
    table.rows.push_back({QStringLiteral("财务岗"), QStringLiteral("赵六")});
    ResultsModel model;
    // The second argument gives the subjects with 综合岗 first, yet the rows are expected with 财务岗
    // first: the order of this list does not decide the order of the groups.
    model.setTable(table, {QStringLiteral("综合岗"), QStringLiteral("财务岗")});
    // Column 1 is the name, and false asks for ascending order. Names are compared only inside a
    // subject: 赵六 (zhao) would come last among the five names, but leads because its subject does.
    model.sortBy(1, false);
    QStringList order;
    for (int r = 0; r < model.rowCount(); ++r) order << model.displayText(r, 1);
    QCOMPARE(order, (QStringList{QStringLiteral("赵六"), QStringLiteral("阿明"), QStringLiteral("李四"),
                                 QStringLiteral("王五"), QStringLiteral("张三")}));  // 财 cai before 综 zong
}

// Checks how mark rows are spread over the judge columns when a candidate has fewer rows than
// there are judges, has none, or lacks a results row, and what duplicate results rows do.
void TestResults::judgeColumnsFillByPosition() {
    InterviewFixture f({}, 3);
    // Judges 1 and 2 get names and judge 3 keeps the default, so the expected titles show both a
    // name from the roster and 评委3.
    f.db->exec(QStringLiteral("update 评委考生 set 姓名='王评委' where 类别='评委' and 序号=1"));
    f.db->exec(QStringLiteral("update 评委考生 set 姓名='李评委' where 类别='评委' and 序号=2"));
    const QStringList a = f.candidates(QStringLiteral("甲"), 2);
    f.saveTotals(a[0], {QStringLiteral("80"), QStringLiteral("90"), QString()});
    // Judge 3's row is removed altogether, which is a different case from a row with an empty
    // mark: two rows are left for three columns.
    f.db->exec(QStringLiteral("delete from 考官打分 where 考生序号=? and 评委序号=3"), {a[0]});
    f.db->exec(QStringLiteral("delete from 考官打分 where 考生序号=?"), {a[1]});
    f.db->exec(QStringLiteral("update 评委考生 set 准考证号='1101230405' where 自动编号=?"), {a[0]});
    const ResultsTable t = loadResultsTable(*f.db, f.code, ResultsDisplay::JudgeTotals);
    QCOMPARE(t.titles, (QStringList{QStringLiteral("考试科目"), QStringLiteral("序号"), QStringLiteral("姓名"),
                                    QStringLiteral("笔试得分"), QStringLiteral("王评委"), QStringLiteral("李评委"),
                                    QStringLiteral("评委3"), QStringLiteral("最高分"), QStringLiteral("最低分"),
                                    QStringLiteral("面试得分"), QStringLiteral("面试排名"), QStringLiteral("总成绩"),
                                    QStringLiteral("总排名"), QStringLiteral("考场"), QStringLiteral("面试原始成绩"),
                                    QStringLiteral("准考证号"), QStringLiteral("备注")}));
    // The judge columns start at index 4, after subject, number, name and written mark, so three
    // of them fill 4 to 6 and 面试得分 lands at index 9.
    QCOMPARE(t.markColumns, 3);
    QCOMPARE(t.rows.size(), 2);
    // Two mark rows for three judge columns: the third keeps the placeholder.
    QCOMPARE(t.rows[0][4].toDouble(), 80.0);
    QCOMPARE(t.rows[0][5].toDouble(), 90.0);
    QCOMPARE(t.rows[0][6].toDouble(), kNoMarkPlaceholder);
    // Only the two marks given count: (80 + 90) / 2 = 85. The placeholder shown for judge 3 must
    // not enter the average.
    QCOMPARE(t.rows[0][9].toDouble(), 85.0);
    // The last cell, under 备注, carries the candidate's record key and not a remark. The checks
    // below use it to tell whose row they are looking at.
    QCOMPARE(t.rows[0].last().toString(), a[0]);
    QCOMPARE(t.rows[0].value(t.rows[0].size() - 2).toString(), QStringLiteral("1101230405"));
    // No mark rows at all: every judge column shows 0.
    QCOMPARE(t.rows[1][4].toDouble(), 0.0);
    // Column 6 held the placeholder for the candidate with two mark rows but is 0 here, so the two
    // cases must stay apart.
    QCOMPARE(t.rows[1][6].toDouble(), 0.0);

    // A candidate first in the roster with marks but no results row is not
    // listed, and the marks of the others stay theirs.
    const QString first = f.candidates(QStringLiteral("甲"), 1).first();
    f.saveTotals(first, {QStringLiteral("50"), QStringLiteral("50"), QStringLiteral("50")});
    // Number 0 puts this candidate ahead of the others in the roster. Marks handed out by position
    // alone would then give its 50s to the first listed row, which must still show 80.
    f.db->exec(QStringLiteral("update 评委考生 set 序号=0 where 自动编号=?"), {first});
    f.db->exec(QStringLiteral("delete from 考生得分 where 考生序号=?"), {first});
    const ResultsTable without = loadResultsTable(*f.db, f.code, ResultsDisplay::JudgeTotals);
    QCOMPARE(without.rows.size(), 2);
    QCOMPARE(without.rows[0][4].toDouble(), 80.0);
    QCOMPARE(without.rows[1][4].toDouble(), 0.0);

    // A results row stored twice alike shows once; stored twice with other
    // values, both show, in the order stored.
    const QString copy = QStringLiteral("insert into 考生得分 (面试代号, 考生序号, 笔试得分, 最后得分, 最高分, 最低分, 排名, 总成绩, 总排名) "
                                        "select 面试代号, 考生序号, 笔试得分, 最后得分, 最高分, 最低分, 排名, 总成绩, %1 "
                                        "from 考生得分 where 考生序号=?");
    // With the column's own name in place of %1 the select copies 总排名 unchanged, so the new row
    // equals the old one and the count stays at 2.
    f.db->exec(copy.arg(QStringLiteral("总排名")), {a[0]});
    QCOMPARE(loadResultsTable(*f.db, f.code, ResultsDisplay::JudgeTotals).rows.size(), 2);
    // A literal 99 in place of %1 makes the copy differ in one value, which is enough for it to be
    // listed as a third row.
    f.db->exec(copy.arg(QStringLiteral("99")), {a[1]});
    const ResultsTable twice = loadResultsTable(*f.db, f.code, ResultsDisplay::JudgeTotals);
    QCOMPARE(twice.rows.size(), 3);
    QCOMPARE(twice.rows[2].last().toString(), a[1]);
    // Index 12 is 总排名 in the titles above. The 99 shows that the copy comes after the row it was
    // made from.
    QCOMPARE(twice.rows[2][12].toInt(), 99);
}

void TestResults::structureItemColumns() {
    InterviewFixture f({40, 60}, 2);
    const QString record = f.candidates(QStringLiteral("甲"), 1).first();
    // The first entry of each judge's list is the total, left empty here, and the rest are item
    // marks. A mark of 8 on the item weighted 40 counts 8 × 40 / 10 = 32, and 9 on the item
    // weighted 60 counts 54.
    f.save(record, {{QString(), QStringLiteral("8"), QStringLiteral("9")}, {QString(), QStringLiteral("6"), QStringLiteral("7")}});
    // This display has no 最高分 and 最低分 columns: 面试得分 follows the items directly, at index 6 for two
    // items.
    const ResultsTable t = loadResultsTable(*f.db, f.code, ResultsDisplay::StructureItems);
    QCOMPARE(t.titles.mid(4), (QStringList{QStringLiteral("要素1"), QStringLiteral("要素2"), QStringLiteral("面试得分"),
                                           QStringLiteral("面试排名"), QStringLiteral("总成绩"), QStringLiteral("总排名"),
                                           QStringLiteral("考场"), QStringLiteral("面试原始成绩"), QStringLiteral("准考证号"),
                                           QStringLiteral("备注")}));
    QCOMPARE(t.rows[0][4].toDouble(), 28.0);  // (32 + 24) / 2
    QCOMPARE(t.rows[0][5].toDouble(), 48.0);  // (54 + 42) / 2
    // The item averages add up to the interview mark: 28 + 48 = 76, the same as the mean of the
    // judges' totals 86 and 66.
    QCOMPARE(t.rows[0][6].toDouble(), 76.0);
    QCOMPARE(t.rows[0][7].toInt(), 1);
}

void TestResults::gridIniRoundTrip() {
    QTemporaryDir dir;
    const QString ini = QDir(dir.path()).filePath(kGridIniFileName);
    GridLayout layout;
    for (const char16_t* field : {u"考试科目", u"序号", u"姓名", u"备注"}) {
        ColumnLayout c;
        c.field = QString::fromUtf16(field);
        c.title = c.field;
        layout.columns << c;
    }
    layout.columns[2].width = 150;
    layout.columns[2].format = QStringLiteral("0.00");
    layout.columns[3].visible = false;
    // The swap leaves 序号, 考试科目, 姓名, 备注. The width and format set above stay with 姓名 at index 2,
    // and the hidden column is still the last.
    std::swap(layout.columns[0], layout.columns[1]);  // 序号 first
    QVERIFY(SaveGridLayout(ini, QStringLiteral("DBGridEh1"), QStringLiteral("DBGridEh1X"), layout, true));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds GBK bytes, so it is decoded before being compared with Chinese text.
    const QString text = fromGbk(file.readAll());
    // The first number is the column's place after the swap and the second its width: 0 and 64 for
    // 序号, whose width the test never set, 2 and 150 for 姓名. The line ends with title and format,
    // and an unset format is written as one space.
    QVERIFY2(text.contains(QStringLiteral("DBGridEh1.序号=0,64,0,1,0,7,0,0,1,taCenter,序号, ")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("DBGridEh1.姓名=2,150,0,1,0,7,0,0,1,taCenter,姓名,0.00")));
    QVERIFY(text.contains(QStringLiteral("(Default)=22,1,18")));

    // The layout to read into has the original column order and no widths, titles or formats of
    // its own, so the values checked below can only come from the file.
    GridLayout fresh;
    for (const char16_t* field : {u"考试科目", u"序号", u"姓名", u"备注"}) {
        ColumnLayout c;
        c.field = QString::fromUtf16(field);
        fresh.columns << c;
    }
    const GridLayout read = ReadGridLayout(ini, QStringLiteral("DBGridEh1"), QStringLiteral("DBGridEh1X"), fresh);
    QCOMPARE(read.columns[0].field, QStringLiteral("序号"));
    QCOMPARE(read.columns[2].width, 150);
    QCOMPARE(read.columns[2].format, QStringLiteral("0.00"));
    QVERIFY(!read.columns[3].visible);
    QCOMPARE(read.columns[3].format, QString());  // a blank format reads as none
}

void TestResults::resultsTabColoursSortsAndRemembersWidths() {
    InterviewFixture f({}, 2);
    const QStringList a = f.candidates(QStringLiteral("甲"), 2);
    const QStringList b = f.candidates(QStringLiteral("乙"), 1);
    f.saveTotals(a[0], {QStringLiteral("70"), QStringLiteral("70")});
    f.saveTotals(a[1], {QStringLiteral("90"), QStringLiteral("90")});
    f.saveTotals(b[0], {QStringLiteral("80"), QStringLiteral("80")});
    // The window is built on the fixture's open database and folder, so the grid layout it stores
    // lands in that folder, where the test reads it back.
    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    MainWindow window(context);
    window.LoadInterviewList();
    window.show();
    window.pages()->setCurrentIndex(MainWindow::ResultsPage);
    QTableView* grid = window.findChild<QTableView*>(QStringLiteral("DBGridEh1"));
    ResultsModel* model = window.resultsTab()->model();
    QCOMPARE(model->rowCount(), 3);
    // Subjects alternate between two colours; 甲 (jia) sorts before 乙 (yi), by pinyin.
    const QColor first = model->index(0, 0).data(Qt::BackgroundRole).value<QColor>();
    QCOMPARE(first, QColor(192, 220, 192));
    // 甲 has two candidates in rows 0 and 1, so row 2 is the first of 乙 and takes the second
    // colour.
    QCOMPARE(model->index(2, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(192, 192, 192));
    QCOMPARE(model->index(0, 4).data().toString(), QStringLiteral("70.00"));  // marks show two decimals
    QCOMPARE(model->index(2, 0).data().toString(), QStringLiteral("乙"));
    const int rank = int(model->titles().indexOf(QStringLiteral("总排名")));
    // Row 0 has the interview mark 70, second of the two in 甲. Counted together with the 80 of 乙
    // it would be third on interview marks, so the rank is one within the subject.
    QCOMPARE(model->index(0, rank).data().toString(), QStringLiteral("2"));   // ranks stay plain
    QVERIFY(grid->isColumnHidden(model->columnCount() - 1));                   // 备注

    // The first title click sorts descending within each subject, the next ascending.
    const int finalColumn = int(model->titles().indexOf(QStringLiteral("总成绩")));
    // Calling the header's signal directly stands for the user's click on the title, without mouse
    // events or screen positions.
    grid->horizontalHeader()->sectionClicked(finalColumn);
    // Column 1 is the candidate's number. Descending brings candidate 2 with 90 to the top, and
    // the second click below brings back candidate 1 with 70.
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("2"));
    QCOMPARE(model->headerData(finalColumn, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    grid->horizontalHeader()->sectionClicked(finalColumn);
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("1"));

    // The first load stored its layout; a width the user sets is kept for the next load.
    QVERIFY(GridLayoutSection(f.folder(), false, judgeLayoutSection(f.code)));
    grid->setColumnWidth(2, 177);
    // The lambda opens and reads the file again on each try while events are processed, so the
    // width may reach the file some time after setColumnWidth returns.
    QTRY_VERIFY(fromGbk([&] {
                    QFile ini(QDir(f.folder()).filePath(kGridIniFileName));
                    ini.open(QIODevice::ReadOnly);
                    return ini.readAll();
                }())
                    .contains(QStringLiteral("DBGridEh1.姓名=2,177,")));
    window.pages()->setCurrentIndex(MainWindow::SetupPage);
    window.pages()->setCurrentIndex(MainWindow::ResultsPage);
    QCOMPARE(grid->columnWidth(2), 177);
}

// With no structure items, choosing the structure display must give one message and return to the
// judge display, with the columns and the layout section of that display.
void TestResults::structureDisplayWithoutItemsFallsBack() {
    InterviewFixture f({}, 2);
    f.candidates(QStringLiteral("甲"), 1);
    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    MainWindow window(context);
    window.LoadInterviewList();
    window.pages()->setCurrentIndex(MainWindow::ResultsPage);
    auto* type = window.findChild<QComboBox*>(QStringLiteral("displayTypeChooser"));
    type->setCurrentIndex(1);
    // The list must hold exactly this one text, so setting the chooser back to its first entry
    // must not raise a second message.
    QCOMPARE(Prompt::shownTexts(),
             QStringList{QStringLiteral("当前选定的面试没有输入面试结构内容，为非结构化面试，只能按评委总分统计打印！")});
    QCOMPARE(type->currentIndex(), 0);
    QCOMPARE(window.resultsTab()->model()->titles().value(4), QStringLiteral("评委1"));
    QCOMPARE(window.resultsTab()->CurrentLayoutSection(), judgeLayoutSection(f.code));
}

// "评委评分分析" from the results grid's menu: one row per judge with the
// figures of the stored totals, per subject or all, a box of differences per
// judge, and the report exported like the other grids.
void TestResults::judgeReportFromTheResultsMenu() {
    InterviewFixture f({}, 3);
    const QStringList a = f.candidates(QStringLiteral("甲"), 2);
    const QStringList b = f.candidates(QStringLiteral("乙"), 1);
    f.saveTotals(a[0], {QStringLiteral("80"), QStringLiteral("90"), QStringLiteral("70")});  // panel 80
    f.saveTotals(a[1], {QStringLiteral("85"), QStringLiteral("85"), QStringLiteral("")});    // judge 3 gave nothing: panel 85
    f.saveTotals(b[0], {QStringLiteral("60"), QStringLiteral("90"), QStringLiteral("90")});  // panel 90

    // Judges named by the roster's default, by hand, and not at all.
    f.db->exec(QStringLiteral("update 评委考生 set 姓名=case 序号 when 1 then '评委1' when 2 then '张三' else '' end "
                              "where 类别='评委'"));
    // An empty subject takes in the candidates of both subjects.
    const PanelReport all = loadPanelReport(*f.db, f.code, QString());
    // A judge's label is the position, with the name added only when it says more: the default
    // name 评委1 is not repeated, and an empty name adds nothing.
    QCOMPARE(all.judges, (QStringList{QStringLiteral("评委1"), QStringLiteral("评委2 张三"), QStringLiteral("评委3")}));
    QCOMPARE(all.parts.size(), 1);  // no structure items
    QCOMPARE(all.parts[0].figures[2].candidates, 2);
    QCOMPARE(all.parts[0].figures[0].droppedLowest, 1);   // 60 of 乙
    // 乙 has 60, 90, 90. Of two equal highest marks the first judge's is dropped, so it counts for
    // judge 2 and not for judge 3.
    QCOMPARE(all.parts[0].figures[1].droppedHighest, 2);  // 90 of 甲 and the first 90 of 乙
    QVERIFY(!all.parts[0].reliability);  // two candidates marked by every judge: too few for the panel's figures
    PanelReport::Part shroutFleiss;
    // Rows are candidates and columns are judges, six by four. The expected figures fit together:
    // χ² is 4 × 5 × 0.887 = 17.74 with 6 − 1 = 5 degrees of freedom, and ICC(2,k) is 4 × 0.290 /
    // (1 + 3 × 0.290) = 0.620.
    shroutFleiss.reliability =
        panelReliability({{9, 2, 5, 8}, {6, 1, 3, 2}, {8, 4, 6, 8}, {7, 1, 2, 6}, {10, 5, 6, 9}, {6, 2, 4, 7}});
    QCOMPARE(reliabilityText(shroutFleiss),
             QStringLiteral("评委组一致性（6位考生×4位评委）：ICC(2,1)=0.290（95%区间0.019～0.761，差）；ICC(2,k)=0.620"
                            "（0.071～0.927）；Kendall W=0.887，χ²(5)=17.74，p=0.003"));
    // Every mark the same: the figures are said in words; too few candidates: said why.
    PanelReport::Part flat;
    // Four candidates with seven equal marks of 80 have no variance to divide, so neither figure
    // can be computed. The reliability is still set, unlike in the empty part below, which is how
    // the two texts come to differ.
    flat.reliability = panelReliability(QVector<QVector<double>>(4, QVector<double>(7, 80)));
    QCOMPARE(reliabilityText(flat), QStringLiteral("评委组一致性（4位考生×7位评委）：所有评分相同，无法计算一致性（ICC）；"
                                                   "每位评委给各考生的分数都相同，无法计算Kendall W"));
    QCOMPARE(reliabilityText(PanelReport::Part{}), QStringLiteral("评委组一致性：每位评委都评过的考生不足3位，暂不计算。"));
    const PanelReport first = loadPanelReport(*f.db, f.code, QStringLiteral("甲"));
    QCOMPARE(first.parts[0].figures[0].candidates, 2);
    QVERIFY(qAbs(first.parts[0].figures[0].meanSignedDifference - 0.0) < 1e-9);  // 80−80, 85−85
    // The difference is the judge's total minus the panel's mark, averaged over the candidates:
    // (10 + 0) / 2 = 5 for judge 2. The sign is kept, so a judge who is high once and low once can
    // average 0.
    QVERIFY(qAbs(first.parts[0].figures[1].meanSignedDifference - 5.0) < 1e-9);  // 90−80, 85−85

    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    MainWindow window(context);
    window.LoadInterviewList();
    window.pages()->setCurrentIndex(MainWindow::ResultsPage);
    const QString exported = QDir(f.folder()).filePath(QStringLiteral("评委分析.txt"));
    // The handler is queued before the menu action further down opens the dialog. It makes its
    // checks inside the open dialog and closes it with accept at the end.
    Prompt::answerDialog([&exported](QDialog* dialog) {
        auto* report = static_cast<PanelReportDialog*>(dialog);
        QCOMPARE(report->layoutGrid()->model()->rowCount(), 3);
        // Row 2 is judge 3 and column 1 the number of candidates marked: 2 over both subjects, and
        // 1 once 乙 is chosen below.
        QCOMPARE(report->layoutGrid()->model()->index(2, 1).data().toString(), QStringLiteral("2"));
        QCOMPARE(report->layoutGrid()->model()->index(1, 9).data().toString(), QStringLiteral("66.67"));  // dropped 2 of 3 times
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("LabelReliability"))->text(),
                 QStringLiteral("评委组一致性：每位评委都评过的考生不足3位，暂不计算。"));
        // The first series is null when the chart is empty, and the cast also gives null for
        // another kind of series, so the check on the next line covers both.
        auto* spread = qobject_cast<QBoxPlotSeries*>(report->chartView()->chart()->series().value(0));
        QVERIFY(spread);
        QCOMPARE(spread->count(), 3);
        dialog->findChild<QComboBox*>(QStringLiteral("subjectChooser"))->setCurrentText(QStringLiteral("乙"));
        QCOMPARE(report->layoutGrid()->model()->index(2, 1).data().toString(), QStringLiteral("1"));
        // The file name must be waiting before the click, because the export asks for it while the
        // click is being handled.
        Prompt::answerFileName(exported);
        dialog->findChild<QPushButton*>(QStringLiteral("exportButton"))->click();
        dialog->accept();
    });
    window.resultsTab()->findChild<QAction*>(QStringLiteral("panelReportAction"))->trigger();
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = fromGbk(file.readAll()).split(QStringLiteral("\r\n"));
    // One heading, three judges and the panel's line make five. A line break at the end of the
    // file would add a sixth, empty piece to the split.
    QCOMPARE(lines.size(), 5);  // the table, and the panel's line saying why it has no figures
    QVERIFY(lines[0].startsWith(QStringLiteral("评委\t评分考生数\t平均分\t平均偏差")));
    QVERIFY(lines.last().contains(QStringLiteral("暂不计算")) || lines[lines.size() - 2].contains(QStringLiteral("暂不计算")));
}

// On a file: a save that reaches Kelvor over the entry link (or is typed
// here) appears in the open results grid within a second, as a shared
// database's announcements make it appear.
void TestResults::savesInThisProgramShowWithinASecond() {
    InterviewFixture f({}, 3);
    if (f.onServer()) QSKIP("the server's own announcements are tested above");
    const QStringList records = f.candidates(QStringLiteral("甲"), 3);
    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    MainWindow window(context);
    window.LoadInterviewList();
    window.pages()->setCurrentIndex(MainWindow::ResultsPage);
    window.show();
    ResultsModel* model = window.resultsTab()->model();
    const int finalColumn = int(model->fields().indexOf(QStringLiteral("面试得分")));
    // Finds a candidate by number and not by row, so the order of the grid does not matter. A
    // candidate not listed gives -1, which cannot be taken for a mark.
    auto shown = [&](int number) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->row(r).value(1).toInt() == number) return model->row(r).value(finalColumn).toDouble();
        return -1.0;
    };
    // As the entry server stores a batch and says so once it is committed.
    tallyCandidate(*f.db, f.request(records[1], {{QStringLiteral("86")}, {QStringLiteral("86")}, {QStringLiteral("86")}}));
    // The tally above wrote straight to the database, past the entry server, so its signal is
    // raised by hand to tell the window.
    Q_EMIT window.entryServer()->resultsChanged();
    QTRY_COMPARE_WITH_TIMEOUT(shown(2), 86.0, 1000);
}

// On a shared database: another room's save appears in this room's open
// results grid within a second, keeping the current cell; after the
// listening connection was lost, what was saved meanwhile appears too.
void TestResults::otherRoomsSavesShowWithinASecond() {
    InterviewFixture f({}, 3);
    if (!f.onServer()) QSKIP("announcements come from a database server");
    const QStringList records = f.candidates(QStringLiteral("甲"), 5);
    // Declared before the context and the window, so it is destroyed after them. The context holds
    // only a pointer to it.
    ServerChanges changes(f.server->location, 50);
    QVERIFY(changes.isListening());
    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    context.serverChanges = &changes;
    MainWindow window(context);
    window.LoadInterviewList();
    window.pages()->setCurrentIndex(MainWindow::ResultsPage);
    window.show();
    ResultsModel* model = window.resultsTab()->model();
    QTableView* grid = window.resultsTab()->grid();
    // Row 3 is made current so that the checks after the refresh can show that the reload neither
    // moved the current cell nor changed which candidate stands there.
    grid->setCurrentIndex(model->index(3, 2));
    const int finalColumn = int(model->fields().indexOf(QStringLiteral("面试得分")));
    auto shown = [&](int number) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->row(r).value(1).toInt() == number) return model->row(r).value(finalColumn).toDouble();
        return -1.0;
    };
    // A second connection to the same database plays the other room. The window's own connection
    // takes no part in these saves.
    auto otherRoom = f.reopen();
    // Candidate numbers start at 1 and the list at 0. The three judges give the same mark, so the
    // interview mark equals it whichever marks are dropped.
    auto saveElsewhere = [&](int number, const QString& mark) {
        TallyRequest rq = f.request(records[number - 1], {{mark}, {mark}, {mark}});
        tallyCandidate(*otherRoom, rq);
    };
    QElapsedTimer sinceCommit;
    saveElsewhere(2, QStringLiteral("88"));
    // The timer starts once the save has returned, so the time reported is that from commit to
    // grid, without the save itself.
    sinceCommit.start();
    QTRY_COMPARE_WITH_TIMEOUT(shown(2), 88.0, 1000);
    qInfo("commit to grid: %lld ms", sinceCommit.elapsed());
    QCOMPARE(grid->currentIndex().row(), 3);
    QCOMPARE(model->row(3).value(1).toInt(), 4);

    // The listening connection is cut; a save made meanwhile shows once it is back.
    QSignalSpy back(&changes, &ServerChanges::reconnected);
    // Ends the listener's session on the server side. The name and the current database together
    // pick it out, so listeners on other databases of the same server keep running.
    otherRoom->exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                   "where application_name='Kelvor changes' and datname=current_database()"));
    // PostgreSQL keeps no notifications for a session that is gone, so a save made during the gap
    // can show only because the results are read again after the reconnection.
    saveElsewhere(5, QStringLiteral("77"));
    // Reconnecting has its own limit of five seconds. The one second for the grid is counted only
    // after that.
    QTRY_VERIFY_WITH_TIMEOUT(back.count() > 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(shown(5), 77.0, 1000);
}

// The published list: per post, by rank, admission numbers as text, no judge
// marks; written from the results menu as a workbook (a sheet a post) and a PDF.
void TestResults::publicListPerPost() {
    InterviewFixture f({}, 3);
    const QStringList a = f.candidates(QStringLiteral("综合岗"), 2, {70, 60});
    const QStringList b = f.candidates(QStringLiteral("财务岗"), 1, {55.5});
    f.saveTotals(a[0], {QStringLiteral("80"), QStringLiteral("80"), QStringLiteral("80")});
    f.saveTotals(a[1], {QStringLiteral("90"), QStringLiteral("90"), QStringLiteral("90")});
    f.saveTotals(b[0], {QStringLiteral("75"), QStringLiteral("75"), QStringLiteral("75")});
    const QStringList admissions{QStringLiteral("0012"), QStringLiteral("0011"), QStringLiteral("0021")};
    // The admission numbers are assigned by index, so this joined order must match theirs: 0012
    // and 0011 for 综合岗, 0021 for 财务岗.
    const QStringList records = a + b;
    for (int i = 0; i < 3; ++i)
        f.db->exec(QStringLiteral("update 评委考生 set 准考证号=? where 自动编号=?"), {admissions[i], records[i]});
    const QVector<PublicListPost> posts = publicList(*f.db, f.code, ResultsDisplay::JudgeTotals);
    QCOMPARE(posts.size(), 2);
    QCOMPARE(posts[1].subject, QStringLiteral("综合岗"));
    // 0011: 60×40% + 90×60% = 78 ranks before 0012: 70×40% + 80×60% = 76.
    QCOMPARE(posts[1].rows[0], (QStringList{QStringLiteral("0011"), f.db->scalar(QStringLiteral("select 姓名 from 评委考生 where 自动编号=?"), {a[1]}).toString(),
                                            QStringLiteral("综合岗"), QStringLiteral("60.00"), QStringLiteral("90.00"),
                                            QStringLiteral("78.00"), QStringLiteral("1")}));
    QCOMPARE(posts[1].rows[1][0], QStringLiteral("0012"));
    // Posts come in pinyin order, 财务岗 first, and marks are text with two decimals, so 55.5 reads
    // 55.50.
    QCOMPARE(posts[0].rows[0][3], QStringLiteral("55.50"));

    ResultsWindow results(f);
    MainWindow& window = results.window;
    window.pages()->setCurrentIndex(MainWindow::ResultsPage);
    const QString xlsx = QDir(f.folder()).filePath(QStringLiteral("公示.xlsx"));
    // The two answers are given in the order the export needs them: first the question whether to
    // go on, then the file name.
    Prompt::answerQuestion(true);  // nothing is published yet: export anyway
    Prompt::answerFileName(xlsx);
    window.resultsTab()->findChild<QAction*>(QStringLiteral("publicListAction"))->trigger();
    // Counted from the end, this text is the question, which names both posts, and the last one
    // reports the finished export.
    QVERIFY(Prompt::shownTexts().at(Prompt::shownTexts().size() - 3).contains(QStringLiteral("财务岗、综合岗")));
    QCOMPARE(Prompt::shownTexts().last(), QStringLiteral("成功导出成绩公示名单：") + QDir::toNativeSeparators(xlsx));
    const QVector<QStringList> firstSheet = readWorkbook(xlsx);
    // Rows are read with value(), which gives an empty row when the sheet is too short, so a
    // missing row fails the comparison and does not stop the program.
    QCOMPARE(firstSheet.value(0), publicListHeadings());
    QCOMPARE(firstSheet.value(1).value(0), QStringLiteral("0021"));  // text: the leading zeros kept

    const QString pdf = QDir(f.folder()).filePath(QStringLiteral("公示.pdf"));
    Prompt::answerQuestion(true);
    Prompt::answerFileName(pdf);
    window.resultsTab()->findChild<QAction*>(QStringLiteral("publicListAction"))->trigger();
    QProcess text;
    // The last argument sends the text to standard output. The pdftotext program has to be
    // installed, or the wait below fails.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString pages = QString::fromUtf8(text.readAllStandardOutput());
    // pdftotext ends each page with a form feed, so their number is the number of pages.
    QCOMPARE(pages.count(QLatin1Char('\f')), 2);  // a page a post
    QVERIFY(pages.contains(QStringLiteral("职位：财务岗")));
    QVERIFY(pages.contains(QStringLiteral("0011")));
    // The word occurs in default judge names and in the judge columns of the results grid, so its
    // absence shows that none of those reached the published list.
    QVERIFY(!pages.contains(QStringLiteral("评委")));
    QVERIFY(Prompt::unexpected().isEmpty());
}

// The tests open real widgets, so they need the full application object that QTEST_MAIN creates,
// not the variant without a GUI.
QTEST_MAIN(TestResults)
#include "tst_results.moc"
