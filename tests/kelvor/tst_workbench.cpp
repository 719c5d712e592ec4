/*
 * Exercises the interview scoring program through its main window, from setting up an interview to
 * publishing and balancing results. init() gives each test a temporary database, a context built
 * on it and a window built on the context; cleanup() takes them down in the opposite order and
 * then checks the prompt script. Starting states are layered: addInterviewWithItems(), then
 * addRoster(), then openFirstCandidate(). A test queues its answers in Prompt before the action
 * that asks, works on widgets found by object name, and compares the messages shown, the widgets'
 * contents and the values read straight from the database.
 */
#include "kelvor/MainWindow.h"
#include "scoring/Journal.h"
#include "scoring/JournalChain.h"
#include "scoring/ScoreFile.h"
#include "scoring/SecondAveraging.h"
#include "links/Gbk.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "entry/ChangeHistoryDialog.h"
#include "setup/DatabaseKey.h"
#include "entry/MarksGrid.h"
#include "entry/ScoreEntryTab.h"
#include "results/ResultsTab.h"
#include "results/ResultsModel.h"
#include "grid/DataGrid.h"
#include "ui/WorkbenchContext.h"
#include "links/Settings.h"
#include "links/IniFile.h"
#include "links/Settings.h"
#include "ui/Prompt.h"
#include "support/TempDatabase.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QLabel>
#include <QHeaderView>
#include <QSignalSpy>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using namespace kelvor;
using kelvor::test::TempDatabase;

// Drives Kelvor's main window like an operator: every step goes through the
// real widgets, every message box through the prompt script.
class TestWorkbench : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void interviewDayEndToEnd();
    void enterMovesDownThenAcross();
    void deletingTheOnlyInterviewReturnsToNewMode();
    void printPreviewOpensThroughThePrompt();
    void markBoxesAndGridFont();
    void numberBoxesFindTheirRows();
    // Qt Test runs slipsAreRefusedOrAsked() once for each row added here, with init() and
    // cleanup() around every row, so no row sees the marks of the one before.
    void slipsAreRefusedOrAsked_data();
    void slipsAreRefusedOrAsked();
    void unsavedMarksAreOffered();
    void overwriteAsksAndUndoRestores();
    void setupAndRosterGuards();
    void correctedPercentagesRetallyTheInterview();
    void firstItemKeepsTheJudgeLimit();
    void databaseKeyIsChangedInPlace();
    void oldFileConvertsFromTheSetupTab();
    void scorerNeedsNoMouse();
    void keysRightAfterAClickAreKept();
    void farMarksAreFlaggedAndAsked_data();
    void farMarksAreFlaggedAndAsked();
    void publishingTakesBothPeople();
    void balancingAcrossRooms();

private:
    // The score-entry tab with the first candidate of 综合岗 chosen.
    void openFirstCandidate() {
        // The interview has to come first: without one, the window sends a switch to the roster
        // page back to the setup page.
        addInterviewWithItems();
        addRoster();
        window_->pages()->setCurrentIndex(MainWindow::ScoreEntryPage);
        find<QComboBox>("subjectChooser")->setCurrentText(QStringLiteral("综合岗"));
        // Throws away whatever was shown while the starting state was built, so that a test's
        // first messages() call returns only what its own steps caused.
        messages();
    }
    // Puts texts into the grid's cells (row, column of the matrix).
    void setCells(const QVector<QStringList>& rows) {
        // Row 0 holds the headings and column 0 the judge numbers, so rows[r][c] lands in cell (r
        // + 1, c + 1). The first text of a row therefore falls in the computed total, and callers
        // leave it empty: rows[1][1] is judge 2's first item, in cell (2, 2). Texts are set on the
        // cells directly, without opening an editor.
        auto* grid = find<MarksGrid>("marksGrid");
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c) grid->item(r + 1, c + 1)->setText(rows[r][c]);
    }
    // Asks the database rather than the boxes on screen, so it shows what a save really wrote. As
    // text, a missing result is an empty string and stays distinct from a stored "0".
    QString storedFinal() {
        return t_->db->scalar(QStringLiteral("select 最后得分 from 考生得分 where 考生序号=?"),
                              {window_->scoreEntryTab()->currentRecord()})
            .toString();
    }
    // A widget that is missing, or is of another type than T, ends the whole run through qFatal,
    // so callers use the result without a null check. The search covers only what lies below
    // window_; the window owns the widget, and the pointer is dead once window_ is replaced.
    template <typename T>
    T* find(const char* name) {
        T* widget = window_->findChild<T*>(QString::fromLatin1(name));
        if (!widget) qFatal("no widget %s", name);
        return widget;
    }
    void type(const char* name, const QString& text) {
        auto* edit = find<QLineEdit>(name);
        edit->clear();
        // Key clicks reach only ASCII keys; Chinese text arrives as an input method would put it.
        bool ascii = true;
        // One character outside ASCII sends the whole text through insert(). An empty text counts
        // as ASCII and types nothing, which leaves the box cleared.
        for (QChar c : text) ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(edit, text);
        else
            edit->insert(text);
    }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    // The messages shown since the last call.
    QStringList messages() {
        // Reading also empties the list, so every call marks a boundary: a later call returns only
        // what was shown after this one.
        const QStringList texts = Prompt::shownTexts();
        Prompt::clearShown();
        return texts;
    }
    int count(const QString& sql) { return t_->db->scalar(sql).toInt(); }
    // The roster tab's row of the candidate of `subject` numbered `number`.
    void selectRosterRow(const QString& subject, int number) {
        // Rows are found by their text because their order changes when the user sorts the grid.
        // If none matches, the current row stays as it was.
        auto* roster = find<QTableWidget>("rosterGrid");
        for (int r = 0; r < roster->rowCount(); ++r)
            if (roster->item(r, 0)->text() == subject && roster->item(r, 1)->text() == QString::number(number))
                roster->setCurrentCell(r, 2);
    }

    void addInterviewWithItems();
    void addRoster();
    void typeMarks(const QVector<QStringList>& marks);
    QString box(const char* name) { return find<QLineEdit>(name)->text(); }

    // The order of these members matters. They are destroyed from the bottom up, so the window
    // goes before the context it was built from, and the context before the database. cleanup()
    // resets them in the same sequence.
    std::unique_ptr<TempDatabase> t_;
    std::unique_ptr<WorkbenchContext> context_;
    std::unique_ptr<MainWindow> window_;
};

// Runs before each test function and each data row, and builds everything from nothing.
void TestWorkbench::init() {
    // The script has to be running before the window exists, so that a message shown while it is
    // being built is caught as well.
    Prompt::startScript();
    t_ = std::make_unique<TempDatabase>();
    context_ = std::make_unique<WorkbenchContext>(
        WorkbenchContext(*t_->db, t_->clock, t_->folder(), QDir::tempPath()));
    // Marks far from the other judges' are asked about in a test of their own.
    IniFile(QDir(t_->folder()).filePath(kSettingsFileName))
        .setValue(QStringLiteral("ScoreEntry"), QStringLiteral("OutlierThreshold"), QStringLiteral("0"));
    // The window reads the outlier threshold when it is constructed, so the setting above must
    // already be in the file. A value of 0 switches the check off.
    window_ = std::make_unique<MainWindow>(*context_);
    window_->LoadInterviewList();
    // These tests read back the candidate they saved; moving on after a save is tested on its own.
    find<QCheckBox>("CheckBoxAdvance")->setChecked(false);
    // Many tests send keys to QApplication::focusWidget(), which is null unless one of the
    // application's windows is active. Waiting here keeps the first key from being sent to
    // nothing.
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

// Destroying the window comes first because it can still ask a question: tests that end with typed
// but unsaved marks queue a "no" as their last step, and it is used up here. Only after that can
// the script's state be judged.
void TestWorkbench::cleanup() {
    window_.reset();
    context_.reset();
    t_.reset();
    // A prompt nobody prepared for fails the test, and so does a prepared answer that was never
    // asked for. Tests must therefore queue exactly as many answers as there are questions.
    QCOMPARE(Prompt::unexpected(), QStringList());
    QCOMPARE(Prompt::pendingAnswers(), 0);
    Prompt::stopScript();
}

// Creates one interview weighted 60% interview and 40% written mark, with two items, and leaves
// the setup tab in the mode for existing interviews. Along the way it checks that duplicate names
// are refused.
void TestWorkbench::addInterviewWithItems() {
    QTest::mouseClick(find<QRadioButton>("newInterviewOption"), Qt::LeftButton);
    type("newInterviewName", QStringLiteral("公务员面试"));
    find<QSpinBox>("interviewPercent")->setValue(60);
    find<QSpinBox>("writtenPercent")->setValue(40);
    click("addInterviewButton");
    QVERIFY(context_->chooseMode);
    QCOMPARE(find<QComboBox>("interviewChooser")->currentText(), QStringLiteral("公务员面试"));

    // The totals expected elsewhere rest on these shares. On the ten-point scale a mark counts
    // mark × share / 10, so 8 and 9 give 32 + 54 = 86.
    const QList<QPair<QString, int>> items = {{QStringLiteral("综合分析"), 40}, {QStringLiteral("言语表达"), 60}};
    for (int k = 0; k < items.size(); ++k) {
        find<QSpinBox>("itemNumber")->setValue(k + 1);
        type("itemName", items[k].first);
        find<QSpinBox>("itemPercent")->setValue(items[k].second);
        click("saveItemButton");
    }
    QCOMPARE(find<QTableWidget>("structureGrid")->rowCount(), 2);

    // A duplicate item name and a duplicate interview name are refused once each.
    find<QSpinBox>("itemNumber")->setValue(3);
    // Number 3 has no item yet, so saving would add one, and then a name already in use is
    // refused. Changing an existing item to the same name is accepted, as
    // numberBoxesFindTheirRows() shows.
    type("itemName", QStringLiteral("综合分析"));
    click("saveItemButton");
    QCOMPARE(messages(), QStringList{QStringLiteral("您已经录入了该面试的结构显示名称，不能再增加此结构名称了！")});
    QTest::mouseClick(find<QRadioButton>("newInterviewOption"), Qt::LeftButton);
    type("newInterviewName", QStringLiteral("公务员面试"));
    click("addInterviewButton");
    QCOMPARE(messages(), QStringList{QStringLiteral("已经存在该面试名称，请重新输入！")});
    QCOMPARE(count(QStringLiteral("select count(*) from 面试名称")), 1);
    QCOMPARE(count(QStringLiteral("select count(*) from 结构字段")), 2);
    // The refused attempt left the tab in the mode for new interviews. Callers count on chooseMode
    // being set, so the existing interview is selected again.
    QTest::mouseClick(find<QRadioButton>("existingInterviewOption"), Qt::LeftButton);
    QVERIFY(context_->chooseMode);
}

// Adds five judges, then three candidates for 综合岗 and two for 执法岗, and gives the first candidate a
// name. The batch button closes after each batch, so judges can be added this way once and
// candidates once per subject.
void TestWorkbench::addRoster() {
    window_->pages()->setCurrentIndex(MainWindow::RosterPage);
    find<QSpinBox>("batchCount")->setValue(5);
    click("batchAddButton");
    QCOMPARE(find<QTableWidget>("rosterGrid")->rowCount(), 5);
    QVERIFY(!find<QPushButton>("batchAddButton")->isEnabled());

    find<QComboBox>("kindChooser")->setCurrentIndex(1);  // 考生
    auto* subject = find<QComboBox>("rosterSubject");
    for (const auto& [name, n] : QList<QPair<QString, int>>{{QStringLiteral("综合岗"), 3}, {QStringLiteral("执法岗"), 2}}) {
        // A subject that has no candidates yet opens the batch button again, which the check below
        // relies on before each click.
        subject->setEditText(name);
        QVERIFY(find<QPushButton>("batchAddButton")->isEnabled());
        find<QSpinBox>("batchCount")->setValue(n);
        click("batchAddButton");
    }
    subject->setEditText(QStringLiteral("综合岗"));
    QVERIFY(!find<QPushButton>("batchAddButton")->isEnabled());  // one batch per subject
    // Five rows are the 3 + 2 candidates. The five judges are not among them, because the grid
    // lists only the kind that is chosen.
    QCOMPARE(find<QTableWidget>("rosterGrid")->rowCount(), 5);
    // The batch also creates a result row for each candidate with a written mark of 0, before
    // anyone has been marked.
    QCOMPARE(count(QStringLiteral("select count(*) from 考生得分 where 笔试得分=0")), 5);

    // Name the first candidate of 综合岗 with a quote in the name.
    auto* grid = find<QTableWidget>("rosterGrid");
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == QStringLiteral("综合岗") && grid->item(r, 1)->text() == QStringLiteral("1"))
            grid->setCurrentCell(r, 2);
    type("personName", QStringLiteral("王\"小\"明"));
    // This save is entered in the candidate's change history too, which is why
    // overwriteAsksAndUndoRestores() finds three entries after only two saves of marks.
    click("saveRecordButton");
    QCOMPARE(t_->db->scalar(QStringLiteral("select 姓名 from 评委考生 where 考试科目='综合岗' and 序号=1")).toString(),
             QStringLiteral("王\"小\"明"));
    QVERIFY(messages().isEmpty());
}

// Types the marks of two items for all judges with real key presses. The first text of each row
// stands for the computed total and is not typed.
void TestWorkbench::typeMarks(const QVector<QStringList>& marks) {
    auto* grid = find<MarksGrid>("marksGrid");
    QCOMPARE(grid->rowCount(), int(marks.size()) + 1);
    // Down column 2, then down column 3, as an operator types with Enter.
    grid->setFocus();
    // Cell (1, 2) is judge 1's first item. The cursor is placed only once: Enter on the last judge
    // moves to the top of the next column, so the second round of the loop starts in the right
    // cell.
    grid->setCurrentCell(1, 2);
    for (int c = 1; c <= 2; ++c)
        for (int r = 0; r < marks.size(); ++r) {
            // The first key opens the cell's editor; the rest go to it.
            for (QChar ch : marks[r][c]) QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
            // The target is looked up again for every key because the focus passes from the grid
            // to the cell's editor when typing starts, and leaves the editor on Enter.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
    // Compares judge 1's marks as the grid now holds them, skipping the total in front. Keys that
    // went to the wrong cell would show up here.
    QCOMPARE(grid->markMatrix()[0].mid(1), marks[0].mid(1));
}

// Follows one subject from an empty roster through two saved candidates, and then checks what the
// setup and roster tabs refuse once marks exist.
void TestWorkbench::interviewDayEndToEnd() {
    addInterviewWithItems();
    addRoster();

    window_->pages()->setCurrentIndex(MainWindow::ScoreEntryPage);
    QVERIFY(!find<QComboBox>("candidateChooser")->isEnabled());
    find<QComboBox>("subjectChooser")->setCurrentText(QStringLiteral("综合岗"));
    QCOMPARE(find<QComboBox>("candidateChooser")->count(), 3);
    // One row for each of the five judges, and only for the candidate on display: the rows are
    // made when a candidate is first shown, not when the roster is filled.
    QCOMPARE(count(QStringLiteral("select count(*) from 考官打分")), 5);  // judge rows of the first candidate
    type("writtenMark", QStringLiteral("80"));
    typeMarks({{QString(), QStringLiteral("8"), QStringLiteral("9")},
               {QString(), QStringLiteral("7"), QStringLiteral("8")},
               {QString(), QStringLiteral("9"), QStringLiteral("9")},
               {QString(), QStringLiteral("6"), QStringLiteral("7")},
               {QString(), QStringLiteral("8"), QStringLiteral("8x")}});
    // Answers are queued before the click because the question comes up while the click is being
    // handled.
    Prompt::answerQuestion(true);  // "8x" counts as 0
    click("saveButton");
    QCOMPARE(messages(), QStringList{QStringLiteral("以下内容不是数字：\n评委5 言语表达(60%)：8x\n"
                                                    "是否按0分（该评委不计分）保存？选“否”返回修改。")});
    // Totals 86, 76, 90, 66, 32 (the last item mark was not a number): (350 - 90 - 32) / 3 = 76.
    auto* grid = find<MarksGrid>("marksGrid");
    QStringList totals;
    for (int r = 1; r < grid->rowCount(); ++r) totals << grid->item(r, 1)->text();
    QCOMPARE(totals, (QStringList{QStringLiteral("86"), QStringLiteral("76"), QStringLiteral("90"), QStringLiteral("66"),
                                  QStringLiteral("32")}));
    // After the "yes", the cell shows the 0 that was counted in place of the text typed.
    QCOMPARE(grid->item(5, 3)->text(), QStringLiteral("0"));
    QCOMPARE(box("interviewMark"), QStringLiteral("76"));
    QCOMPARE(box("highest"), QStringLiteral("90"));
    QCOMPARE(box("lowest"), QStringLiteral("32"));
    QCOMPARE(box("rank"), QStringLiteral("1"));
    // 76 × 60% + 80 × 40% = 45.6 + 32 = 77.6. The check after this one treats each item like the
    // totals, leaving out its highest and lowest mark: (152 - 36 - 24) / 3 = 30.67 and (198 - 54 -
    // 42) / 2 = 51, together 81.67.
    QCOMPARE(t_->db->scalar(QStringLiteral("select 总成绩 from 考生得分 where 最后得分>0")).toDouble(), 77.6);
    // Items: 综合分析 32 28 36 24 32 -> 30.67; 言语表达 54 48 54 42 (0 left out) -> 51.
    QCOMPARE(t_->db->scalar(QStringLiteral("select 结构得分 from 考生得分 where 最后得分>0")).toDouble(), 81.67);

    // The second candidate outranks the first.
    find<QComboBox>("candidateChooser")->setCurrentIndex(1);
    QCOMPARE(box("interviewMark"), QString());
    // Five equal rows of 9 and 9 give every judge 36 + 54 = 90, so leaving out the highest and the
    // lowest changes nothing.
    typeMarks(QVector<QStringList>(5, {QString(), QStringLiteral("9"), QStringLiteral("9")}));
    click("saveButton");
    QCOMPARE(box("interviewMark"), QStringLiteral("90"));
    // The rank goes by the interview mark. This candidate's written mark is still the 0 from the
    // batch, so the weighted result would be 54 against the first candidate's 77.6, and yet 90
    // ranks above 76.
    QCOMPARE(box("rank"), QStringLiteral("1"));
    find<QComboBox>("candidateChooser")->setCurrentIndex(0);
    QCOMPARE(box("rank"), QStringLiteral("2"));
    QCOMPARE(box("writtenMark"), QStringLiteral("80"));

    // Print modes: open for a structured interview, the item list only in its mode.
    QVERIFY(find<QRadioButton>("singleItemOption")->isEnabled());
    QVERIFY(!find<QComboBox>("itemChooser")->isEnabled());
    find<QRadioButton>("singleItemOption")->setChecked(true);
    QVERIFY(find<QComboBox>("itemChooser")->isEnabled());
    QCOMPARE(find<QComboBox>("itemChooser")->count(), 2);

    // Marked people are protected.
    window_->pages()->setCurrentIndex(MainWindow::SetupPage);
    find<QSpinBox>("itemNumber")->setValue(3);
    type("itemName", QStringLiteral("举止仪表"));
    click("saveItemButton");
    QCOMPARE(messages(), QStringList{QStringLiteral("您已经录入了该面试的结构分，不能再增加修改面试结构了！")});
    // No answer is queued: once marks exist the refusal comes before the question whether to
    // delete, which setupAndRosterGuards() meets on an unmarked interview.
    click("deleteItemButton");
    QCOMPARE(messages(), QStringList{QStringLiteral("您已经录入了该面试的结构分，不能再删除面试结构了！")});

    window_->pages()->setCurrentIndex(MainWindow::RosterPage);
    find<QComboBox>("kindChooser")->setCurrentIndex(1);
    selectRosterRow(QStringLiteral("综合岗"), 1);
    // The box is set without having the focus, so 3 is taken as a new number for the selected
    // candidate and does not move the selection to candidate 3.
    find<QSpinBox>("candidateNumber")->setValue(3);
    type("personName", QStringLiteral("王小明"));
    click("saveRecordButton");
    // The save is carried out in part: the new number is refused because marks exist for this
    // candidate, while the new name is stored. Hence "1王小明" below, with the old number and the new
    // name.
    QCOMPARE(messages(), QStringList{QStringLiteral("已经存在该考生的打分记录，禁止修改评委或考生的序号!")});
    QCOMPARE(t_->db->scalar(QStringLiteral("select 序号 || 姓名 from 评委考生 where 姓名 like '王%'")).toString(),
             QStringLiteral("1王小明"));
    click("deleteRecordButton");
    QCOMPARE(messages(), QStringList{QStringLiteral("已经存在该评委的打分记录，禁止删除评委或考生记录!")});
    QCOMPARE(count(QStringLiteral("select count(*) from 评委考生 where 类别='考生'")), 5);
}

// Uses a grid of its own, filled from a hand-made sheet without any database, to check the cursor
// movement that typeMarks() and the scorers depend on.
void TestWorkbench::enterMovesDownThenAcross() {
    MarksSheet sheet;
    sheet.headings = {QStringLiteral("评委序号"), QStringLiteral("面试总分"), QStringLiteral("甲(50%)"),
                      QStringLiteral("乙(50%)")};
    sheet.judgeNumbers = {1, 2, 3};
    // Three judges with three texts each: the total and the two items. The judge numbers come from
    // their own list and fill column 0.
    sheet.rows = QVector<QStringList>(3, QStringList{QString(), QString(), QString()});
    MarksGrid grid;
    grid.showSheet(sheet);
    grid.show();
    grid.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&grid));
    grid.setFocus();
    // Each point is (row, column), so x is the row. The three cases are one step down, from the
    // last judge to the top of the next column, and from the last cell of all back to (1, 1).
    const QList<QPair<QPoint, QPoint>> moves = {{{1, 1}, {2, 1}}, {{3, 2}, {1, 3}}, {{3, 3}, {1, 1}}};
    for (const auto& [from, to] : moves) {
        grid.setCurrentCell(from.x(), from.y());
        QTest::keyClick(&grid, Qt::Key_Return);
        QCOMPARE(QPoint(grid.currentRow(), grid.currentColumn()), to);
    }
    // Enter inside an open editor commits the cell and moves on the same way.
    grid.setCurrentCell(3, 2);
    for (char ch : {'7', '.', '5'}) QTest::keyClick(QApplication::focusWidget(), ch);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(grid.item(3, 2)->text(), QStringLiteral("7.5"));
    QCOMPARE(QPoint(grid.currentRow(), grid.currentColumn()), QPoint(1, 3));
}

// Deletes first with "no" and then with "yes", and checks that the window falls back to the state
// of a program without any interview.
void TestWorkbench::deletingTheOnlyInterviewReturnsToNewMode() {
    addInterviewWithItems();
    addRoster();
    window_->pages()->setCurrentIndex(MainWindow::SetupPage);
    Prompt::answerQuestion(false);
    click("deleteInterviewButton");
    QCOMPARE(count(QStringLiteral("select count(*) from 面试名称")), 1);
    Prompt::answerQuestion(true);
    click("deleteInterviewButton");
    // Both clicks asked the same question, so two messages are waiting; the first is enough to
    // check the wording.
    QCOMPARE(messages().first(), QStringLiteral("是否删除面试为：公务员面试的所有数据？一旦删除不能恢复，是则删除！"));
    // Deleting an interview has to empty the tables that hang on it as well, or the judges,
    // candidates and marks of an interview that no longer exists would be left behind.
    for (const char16_t* table : {u"面试名称", u"结构字段", u"评委考生", u"考官打分", u"考生得分", u"结构得分"})
        QCOMPARE(count(QStringLiteral("select count(*) from %1").arg(QString::fromUtf16(table))), 0);
    QVERIFY(!context_->chooseMode);
    QVERIFY(find<QRadioButton>("newInterviewOption")->isChecked());
    QCOMPARE(find<QTableWidget>("structureGrid")->rowCount(), 0);
    QCOMPARE(find<QSpinBox>("interviewPercent")->value(), 100);
    // With no interview chosen the page change does not hold: the window returns to the setup page
    // and says why.
    window_->pages()->setCurrentIndex(MainWindow::RosterPage);
    QCOMPARE(window_->pages()->currentIndex(), int(MainWindow::SetupPage));
    QCOMPARE(messages(), QStringList{QStringLiteral("请先选择或输入面试的名称和结构内容！")});
}

void TestWorkbench::printPreviewOpensThroughThePrompt() {
    addInterviewWithItems();
    addRoster();
    window_->pages()->setCurrentIndex(MainWindow::ScoreEntryPage);
    QVERIFY(!find<QPushButton>("printButton")->isEnabled());
    find<QComboBox>("subjectChooser")->setCurrentText(QStringLiteral("综合岗"));
    typeMarks(QVector<QStringList>(5, {QString(), QStringLiteral("8"), QStringLiteral("9")}));
    click("saveButton");
    find<QRadioButton>("fullDetailOption")->setChecked(true);

    const QString pdf = QDir(t_->folder()).filePath(QStringLiteral("详细评分表.pdf"));
    // The function given here runs when the preview opens, inside the click on the print button.
    // The file name is queued only now, just before the save action asks for it, and reject() then
    // closes the preview so that the click can finish.
    Prompt::answerDialog([pdf](QDialog* preview) {
        QCOMPARE(preview->windowTitle(), QStringLiteral("表格打印预览"));
        Prompt::answerFileName(pdf);
        auto* save = preview->findChild<QAction*>(QStringLiteral("actionSavePdf"));
        QVERIFY(save);
        save->trigger();
        preview->reject();
    });
    // The spy must be connected before the click. The signal is expected exactly once, although
    // the preview is closed with reject().
    QSignalSpy printed(window_->findChild<ScoreEntryTab*>(), &ScoreEntryTab::sheetPrinted);
    click("printButton");
    QCOMPARE(printed.count(), 1);
    // A rough lower limit that tells a document with contents from an empty or broken file.
    QVERIFY(QFileInfo(pdf).size() > 1000);
    QCOMPARE(messages().last(), QStringLiteral("已保存为PDF文件：") + QDir::toNativeSeparators(pdf));
}

void TestWorkbench::markBoxesAndGridFont() {
    addInterviewWithItems();
    addRoster();
    window_->pages()->setCurrentIndex(MainWindow::ScoreEntryPage);
    find<QComboBox>("subjectChooser")->setCurrentText(QStringLiteral("综合岗"));
    // A written mark takes digits and one decimal point only.
    type("writtenMark", QStringLiteral("8a.5.5-"));
    // Typed key by key, "8a.5.5-" loses the letter, the second point and the minus sign, which
    // leaves 8.55.
    QCOMPARE(box("writtenMark"), QStringLiteral("8.55"));

    auto* grid = find<MarksGrid>("marksGrid");
    const int rowHeight = grid->rowHeight(1);
    const int pixels = grid->font().pixelSize();
    QAction* larger = nullptr;
    QAction* standard = nullptr;
    for (QAction* action : grid->actions()) {
        if (action->text() == QStringLiteral("显示字体变大")) larger = action;
        if (action->text() == QStringLiteral("显示字体默认")) standard = action;
    }
    QVERIFY(larger && standard);
    // The larger font adds 6 pixels and the rows have to grow with it, to the font's height plus
    // 9; otherwise the digits would be cut off.
    larger->trigger();
    QCOMPARE(grid->font().pixelSize(), pixels + 6);
    QVERIFY(grid->rowHeight(1) > rowHeight);
    QCOMPARE(grid->rowHeight(1), QFontMetrics(grid->font()).height() + 9);
    // The standard size is a fixed 13 pixels and not a step back from the current size.
    standard->trigger();
    QCOMPARE(grid->font().pixelSize(), 13);
    // The typed written mark was not saved: closing offers it, and "no" leaves it.
    Prompt::answerQuestion(false);
    // One "no" settles the matter: cleanup() destroys the window afterwards without a second
    // question, or its check for unexpected prompts would fail.
    window_->close();
    QCOMPARE(messages(), QStringList{QStringLiteral("考生1的分数已经修改，尚未保存。是否保存？")});
}

// Checks that a number typed on the setup or roster tab leads to the row it names, and how the
// roster sorts.
void TestWorkbench::numberBoxesFindTheirRows() {
    addInterviewWithItems();
    // Typing an item's number shows that item; "增加修改" then changes it.
    find<QSpinBox>("itemNumber")->setValue(2);
    QCOMPARE(box("itemName"), QStringLiteral("言语表达"));
    QCOMPARE(find<QSpinBox>("itemPercent")->value(), 60);
    type("itemName", QStringLiteral("综合分析"));  // another item's name is fine when changing
    click("saveItemButton");
    QVERIFY(messages().isEmpty());
    QCOMPARE(count(QStringLiteral("select count(*) from 结构字段 where 显示名称='综合分析'")), 2);

    addRoster();
    find<QComboBox>("kindChooser")->setCurrentIndex(1);
    auto* grid = find<QTableWidget>("rosterGrid");
    auto* number = find<QSpinBox>("candidateNumber");
    // Candidate numbers start again in each subject, so the subject has to be chosen before a
    // number can identify a row.
    find<QComboBox>("rosterSubject")->setEditText(QStringLiteral("执法岗"));
    number->setFocus();
    QTest::keyClick(number, Qt::Key_Up);  // 1 -> 2 while the box has the focus
    QCOMPARE(grid->item(grid->currentRow(), 0)->text(), QStringLiteral("执法岗"));
    QCOMPARE(grid->item(grid->currentRow(), 1)->text(), QStringLiteral("2"));

    // A heading click sorts by subject, then by that column; a second click reverses it.
    auto* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
    // After two clicks 执法岗 comes before 综合岗 and the numbers run downwards within each subject.
    // Subject and number are joined so that one comparison covers both sort keys.
    QStringList order;
    for (int r = 0; r < grid->rowCount(); ++r) order << grid->item(r, 0)->text() + grid->item(r, 1)->text();
    QCOMPARE(order, (QStringList{QStringLiteral("执法岗2"), QStringLiteral("执法岗1"), QStringLiteral("综合岗3"),
                                 QStringLiteral("综合岗2"), QStringLiteral("综合岗1")}));
    QCOMPARE(grid->horizontalHeaderItem(1)->foreground().color(), QColor(Qt::blue));
}

void TestWorkbench::slipsAreRefusedOrAsked_data() {
    QTest::addColumn<QString>("mark");      // judge 2's 综合分析; the others type 8 and 9
    QTest::addColumn<int>("answer");        // -1: no question expected; 0 no; 1 yes
    QTest::addColumn<QString>("shown");     // the start of the message or question
    QTest::addColumn<QString>("stored");    // 最后得分 afterwards ("" = nothing stored)
    QTest::newRow("855 for 85.5") << QStringLiteral("855") << -1
                                  << QStringLiteral("以下分数不在0到100之间，请改正后再保存：\n评委2 综合分析(40%)：855")
                                  << QString();
    QTest::newRow("105") << QStringLiteral("105") << -1 << QStringLiteral("以下分数不在0到100之间") << QString();
    QTest::newRow("minus 5") << QStringLiteral("-5") << -1 << QStringLiteral("以下分数不在0到100之间") << QString();
    // Exponent notation is read as a number, so these two are refused for their range and not
    // asked about as text.
    QTest::newRow("1e5") << QStringLiteral("1e5") << -1 << QStringLiteral("以下分数不在0到100之间") << QString();
    QTest::newRow("1e308") << QStringLiteral("1e308") << -1 << QStringLiteral("以下分数不在0到100之间") << QString();
    // A full-width digit, as a Chinese input method types it, counts like the plain 8: no message
    // is shown and the result is the usual 86.
    QTest::newRow("full-width 8") << QStringLiteral("８") << -1 << QString() << QStringLiteral("86");
    QTest::newRow("85,5 kept for correcting") << QStringLiteral("8,5") << 0
                                              << QStringLiteral("以下内容不是数字：\n评委2 综合分析(40%)：8,5")
                                              << QString();
    // With the item counted as 0, judge 2's total is 54 and the others have 86. The lowest and one
    // of the highest drop out, and the mean of the remaining three is 86.
    QTest::newRow("85,5 counted as 0") << QStringLiteral("8,5") << 1 << QStringLiteral("以下内容不是数字")
                                       << QStringLiteral("86");
    // 85 lies within 0 to 100 and passes the range check. What raises the question is one mark
    // above 10 among marks given out of ten.
    QTest::newRow("one 85 among ten-point marks") << QStringLiteral("85") << 0
                                                  << QStringLiteral("该考生的要素分有的超过10分（百分制）")
                                                  << QString();
}

// A slip at the keyboard is refused or asked about; nothing is stored unless the user agrees.
void TestWorkbench::slipsAreRefusedOrAsked() {
    QFETCH(QString, mark);
    QFETCH(int, answer);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    openFirstCandidate();
    QVector<QStringList> rows(5, {QString(), QStringLiteral("8"), QStringLiteral("9")});
    // Second row, second text: judge 2's first item, the same cell (2, 2) that is read back
    // further down.
    rows[1][1] = mark;
    setCells(rows);
    // Rows that expect no question must not queue an answer, since cleanup() fails on one that is
    // left over.
    if (answer >= 0) Prompt::answerQuestion(answer == 1);
    click("saveButton");
    const QStringList texts = messages();
    if (shown.isEmpty())
        QCOMPARE(texts, QStringList());
    else
        QVERIFY2(!texts.isEmpty() && texts.first().startsWith(shown), qPrintable(texts.join(QLatin1Char('|'))));
    QCOMPARE(storedFinal(), stored);
    // Nothing was stored, so the typed text must still be in its cell, and the marks still count
    // as unsaved. Destroying the window in cleanup() will ask about them and use up the "no"
    // queued here.
    if (stored.isEmpty()) {
        QCOMPARE(find<MarksGrid>("marksGrid")->item(2, 2)->text(), mark);  // kept for correcting
        Prompt::answerQuestion(false);  // leaving offers the typed marks; they are not wanted
    }
}

// Goes through the two ways of leaving unsaved marks, by choosing another candidate and by
// changing the page, and answers "yes" once and "no" once.
void TestWorkbench::unsavedMarksAreOffered() {
    openFirstCandidate();
    setCells(QVector<QStringList>(5, {QString(), QStringLiteral("8"), QStringLiteral("9")}));
    Prompt::answerQuestion(true);
    find<QComboBox>("candidateChooser")->setCurrentIndex(1);  // another candidate
    QCOMPARE(messages(), QStringList{QStringLiteral("考生1的分数已经修改，尚未保存。是否保存？")});
    QCOMPARE(t_->db->scalar(QStringLiteral("select count(*) from 考生得分 where 最后得分=86")).toInt(), 1);
    QCOMPARE(box("interviewMark"), QString());  // the grid now shows the second candidate

    setCells(QVector<QStringList>(5, {QString(), QStringLiteral("7"), QStringLiteral("7")}));
    // "No" drops the marks of candidate 2: only candidate 1 has a result above 0 afterwards, and
    // no further answer is needed when the window is destroyed.
    Prompt::answerQuestion(false);
    window_->pages()->setCurrentIndex(MainWindow::ResultsPage);  // leaving the tab
    QCOMPARE(messages(), QStringList{QStringLiteral("考生2的分数已经修改，尚未保存。是否保存？")});
    QCOMPARE(t_->db->scalar(QStringLiteral("select count(*) from 考生得分 where 最后得分>0")).toInt(), 1);
}

// Saves, overwrites and undoes one candidate's marks, checking at each step what is asked, what is
// stored and what the change history records.
void TestWorkbench::overwriteAsksAndUndoRestores() {
    openFirstCandidate();
    setCells(QVector<QStringList>(5, {QString(), QStringLiteral("8"), QStringLiteral("9")}));
    click("saveButton");
    QCOMPARE(storedFinal(), QStringLiteral("86"));
    // Saving the same marks again asks nothing and writes nothing.
    click("saveButton");
    QCOMPARE(messages(), QStringList());
    // Clearing the cells would overwrite 86 with 0: asked, and "no" keeps 86.
    setCells(QVector<QStringList>(5, {QString(), QString(), QString()}));
    Prompt::answerQuestion(false);
    click("saveButton");
    QCOMPARE(messages(), QStringList{QStringLiteral("该考生已经保存的面试得分为86，本次保存后将为0。是否覆盖原来的成绩？"
                                                    "（原来的成绩记入修改记录，可以撤消。）")});
    QCOMPARE(storedFinal(), QStringLiteral("86"));
    Prompt::answerQuestion(true);
    click("saveButton");
    messages();
    QCOMPARE(storedFinal(), QStringLiteral("0"));
    // A result of 0 is stored but takes no place in the ranking, so its rank is shown as 0.
    QCOMPARE(box("rank"), QStringLiteral("0"));

    // 修改记录: the name given on the roster tab, two saves, newest first; undo puts 86 and its rank back.
    Prompt::answerDialog([this](QDialog* dialog) {
        // The cast relies on the history button opening this kind of dialog and no other. The
        // handler works on the open dialog and closes it at the end with accept().
        auto* history = static_cast<ChangeHistoryDialog*>(dialog);
        QCOMPARE(history->rows(), 3);
        history->UndoLastChange();
        history->findChild<QLineEdit*>(QStringLiteral("EditJournalHead"))->setText(QStringLiteral("3-0123"));
        history->VerifyJournal();  // not a head: said so, nothing checked
        // The head has to be read after the undo, because the undo adds an entry of its own to the
        // journal and so changes the head.
        history->findChild<QLineEdit*>(QStringLiteral("EditJournalHead"))
            ->setText(currentJournalHead(*t_->db).text());
        history->VerifyJournal();
        dialog->accept();
    });
    // Meant for the question that UndoLastChange() asks inside the handler above. It is queued
    // after the dialog because the dialog opens first.
    Prompt::answerQuestion(true);
    click("historyButton");
    const QStringList texts = messages();
    // The dialog itself counts as the first entry. After it come the undo question, the rejected
    // head and the result of the check.
    QCOMPARE(texts.size(), 4);
    QVERIFY(texts[1].startsWith(QStringLiteral("把该考生的分数和成绩恢复到最后一次修改之前")));
    QVERIFY(texts[2].startsWith(QStringLiteral("“3-0123”不是记录头。")));
    QCOMPARE(texts[3], QStringLiteral("核对了4条修改记录的链，以及1位考生现存的评分和成绩与各自最后一条修改记录（不含排名）。\n"
                                      "修改记录完整，现存成绩与修改记录一致，没有发现在Kelvor之外的改动。"));
    QCOMPARE(storedFinal(), QStringLiteral("86"));
    QCOMPARE(box("interviewMark"), QStringLiteral("86"));
    QCOMPARE(box("rank"), QStringLiteral("1"));
    QCOMPARE(find<MarksGrid>("marksGrid")->item(1, 2)->text(), QStringLiteral("8"));
    // Undo never shortens the history. It restores the old marks and adds an entry for doing so,
    // which takes the three entries to four.
    QCOMPARE(candidateHistory(*t_->db, context_->currentCode, window_->scoreEntryTab()->currentRecord()).size(), 4);  // the name, two saves, the undo
}

// Goes through the setup and roster steps that ask before they act. Each is answered "no", and the
// row counts show that nothing was changed.
void TestWorkbench::setupAndRosterGuards() {
    addInterviewWithItems();
    // Percentages of 60 and 60: asked, and "no" adds nothing.
    QTest::mouseClick(find<QRadioButton>("newInterviewOption"), Qt::LeftButton);
    type("newInterviewName", QStringLiteral("第二场"));
    find<QSpinBox>("interviewPercent")->setValue(60);
    find<QSpinBox>("writtenPercent")->setValue(60);
    Prompt::answerQuestion(false);
    click("addInterviewButton");
    QCOMPARE(messages(), QStringList{QStringLiteral("面试百分比与笔试百分比之和为120%，不是100%。是否仍然保存？")});
    QCOMPARE(count(QStringLiteral("select count(*) from 面试名称")), 1);
    QTest::mouseClick(find<QRadioButton>("existingInterviewOption"), Qt::LeftButton);

    // A third item of 50 on top of 40 + 60: asked, and "no" stores nothing.
    find<QSpinBox>("itemNumber")->setValue(3);
    type("itemName", QStringLiteral("举止仪表"));
    find<QSpinBox>("itemPercent")->setValue(50);
    Prompt::answerQuestion(false);
    click("saveItemButton");
    // 40 + 60 are stored and 50 would be added, so the message gives the sum as it would be after
    // saving.
    QCOMPARE(messages(), QStringList{QStringLiteral("各结构要素的占分比之和将为150%，超过100%。是否仍然保存？")});
    QCOMPARE(count(QStringLiteral("select count(*) from 结构字段")), 2);
    // Deleting an item asks first.
    find<QTableWidget>("structureGrid")->setCurrentCell(0, 0);
    Prompt::answerQuestion(false);
    click("deleteItemButton");
    QCOMPARE(messages(), QStringList{QStringLiteral("是否删除面试结构“综合分析”？")});
    QCOMPARE(count(QStringLiteral("select count(*) from 结构字段")), 2);

    addRoster();
    find<QComboBox>("kindChooser")->setCurrentIndex(1);
    auto* subject = find<QComboBox>("rosterSubject");
    // A subject nobody has used opens the batch button, which gives the later check a state to
    // change from.
    subject->setEditText(QStringLiteral("新科目"));
    QVERIFY(find<QPushButton>("batchAddButton")->isEnabled());
    // A row of 执法岗 fills the subject box: its candidates exist, so no second batch.
    auto* roster = find<QTableWidget>("rosterGrid");
    for (int r = 0; r < roster->rowCount(); ++r)
        if (roster->item(r, 0)->text() == QStringLiteral("执法岗")) roster->setCurrentCell(r, 2);
    QCOMPARE(subject->currentText(), QStringLiteral("执法岗"));
    QVERIFY(!find<QPushButton>("batchAddButton")->isEnabled());
    // Deleting a candidate asks first.
    Prompt::answerQuestion(false);
    click("deleteRecordButton");
    // Only the start is compared, because the rest of the question depends on which candidate of
    // 执法岗 the loop ended on.
    QVERIFY(messages().first().startsWith(QStringLiteral("是否删除考试科目“执法岗”的考生")));
    QCOMPARE(count(QStringLiteral("select count(*) from 评委考生 where 类别='考生'")), 5);
}

// Changes the weights of an interview that already has results and checks that the stored results
// follow.
void TestWorkbench::correctedPercentagesRetallyTheInterview() {
    openFirstCandidate();
    type("writtenMark", QStringLiteral("70"));
    setCells(QVector<QStringList>(5, {QString(), QStringLiteral("8"), QStringLiteral("9")}));
    click("saveButton");
    QCOMPARE(t_->db->scalar(QStringLiteral("select 总成绩 from 考生得分 where 最后得分>0")).toDouble(), 79.6);  // 86*.6 + 70*.4

    window_->pages()->setCurrentIndex(MainWindow::SetupPage);
    // The form opens first and the question about recalculating comes after it is accepted, so the
    // two answers are queued in that order.
    Prompt::answerDialog([](QDialog* form) {
        form->findChild<QLineEdit*>(QStringLiteral("EditInterviewName"))->setText(QStringLiteral("公务员面试（更正）"));
        form->findChild<QSpinBox*>(QStringLiteral("SpinInterviewPercent"))->setValue(50);
        form->findChild<QSpinBox*>(QStringLiteral("SpinWrittenPercent"))->setValue(50);
        form->accept();
    });
    Prompt::answerQuestion(true);
    click("modifyInterviewButton");
    QVERIFY(messages().last().startsWith(QStringLiteral("修改百分比后，将按新的百分比重新统计")));
    QCOMPARE(find<QComboBox>("interviewChooser")->currentText(), QStringLiteral("公务员面试（更正）"));
    QCOMPARE(find<QSpinBox>("interviewPercent")->value(), 50);
    QCOMPARE(t_->db->scalar(QStringLiteral("select 占分比 || '/' || 笔试比 from 面试名称")).toString(), QStringLiteral("50/50"));
    // 86 × 50% + 70 × 50% = 43 + 35 = 78. The marks themselves are unchanged; only the weighted
    // result is worked out again.
    QCOMPARE(t_->db->scalar(QStringLiteral("select 总成绩 from 考生得分 where 最后得分>0")).toDouble(), 78.0);
    // The highest 序号 is the newest entry, so this shows that the change of the interview was
    // itself written to the journal.
    QCOMPARE(t_->db->scalar(QStringLiteral("select 操作 from 修改记录 order by 序号 desc limit 1")).toString(),
             QStringLiteral("修改面试"));
}

// An interview without items may have more than 30 judges, but one with items may not. The limit
// therefore has to be checked when the first item is added and not only when judges are.
void TestWorkbench::firstItemKeepsTheJudgeLimit() {
    QTest::mouseClick(find<QRadioButton>("newInterviewOption"), Qt::LeftButton);
    type("newInterviewName", QStringLiteral("大型面试"));
    click("addInterviewButton");
    window_->pages()->setCurrentIndex(MainWindow::RosterPage);
    find<QSpinBox>("batchCount")->setValue(31);
    click("batchAddButton");
    window_->pages()->setCurrentIndex(MainWindow::SetupPage);
    find<QSpinBox>("itemNumber")->setValue(1);
    type("itemName", QStringLiteral("综合分析"));
    click("saveItemButton");
    QCOMPARE(messages(), QStringList{QStringLiteral(
                             "该面试已有31位评委，结构化面试最多只能有30位评委。请先删除多出的评委，再增加结构要素！")});
    QCOMPARE(count(QStringLiteral("select count(*) from 结构字段")), 0);

    // Without those judges, one item of 40: entering score entry says the shares do not make 100, once.
    for (int i = 0; i < 31; ++i) t_->db->exec(QStringLiteral("delete from 评委考生 where 序号=?"), {i + 1});
    // The name typed for the refused attempt is still in its box, so only the share is set before
    // saving again. The judges were deleted directly in the database, so the save has to count
    // them afresh.
    find<QSpinBox>("itemPercent")->setValue(40);
    click("saveItemButton");
    window_->pages()->setCurrentIndex(MainWindow::ScoreEntryPage);
    QCOMPARE(messages(), QStringList{QStringLiteral("该面试各结构要素的占分比之和为40%，不是100%，面试得分将不是百分制。"
                                                    "请在“设定面试结构”中核对。")});
    // Leaves the page and enters it again: the warning about the shares must not come back on a
    // second visit.
    window_->pages()->setCurrentIndex(MainWindow::SetupPage);
    window_->pages()->setCurrentIndex(MainWindow::ScoreEntryPage);
    QCOMPARE(messages(), QStringList());
}

// Changes the key of the database file from the setup tab, and then recreates the two states an
// interrupted change can leave behind.
void TestWorkbench::databaseKeyIsChangedInPlace() {
    KELVOR_FILE_ONLY(*t_);
    addInterviewWithItems();
    // Queues one filling-in of the key form. The new key goes into both boxes, so a refusal can
    // only come from the login.
    auto answerKeyForm = [](const QString& login, const QString& key) {
        Prompt::answerDialog([login, key](QDialog* form) {
            form->findChild<QLineEdit*>(QStringLiteral("EditLogin"))->setText(login);
            form->findChild<QLineEdit*>(QStringLiteral("EditKey"))->setText(key);
            form->findChild<QLineEdit*>(QStringLiteral("EditKeyAgain"))->setText(key);
            form->accept();
        });
    };
    answerKeyForm(QStringLiteral("不对"), QStringLiteral("新钥匙'#1"));
    click("changeDatabaseKeyButton");
    QCOMPARE(messages().last(), QStringLiteral("登录密码不正确。"));
    // After the wrong login, the file must still open with its old key.
    QVERIFY(openScoreDatabase(t_->path(), test::kTestKey));

    // init() gives the context no key, so the one in use is set here before the change. Afterwards
    // the context must hold the new one.
    context_->databaseKey = test::kTestKey;
    answerKeyForm(QStringLiteral("secret"), QStringLiteral("新钥匙'#1"));
    click("changeDatabaseKeyButton");
    QVERIFY(messages().last().startsWith(QStringLiteral("数据库密码已经修改，并写入Kelvor.ini")));
    QCOMPARE(readSecuritySettings(t_->folder()).databasePassword, QStringLiteral("新钥匙'#1"));
    QCOMPARE(context_->databaseKey, QStringLiteral("新钥匙'#1"));
    // The file now opens with the new key only; the open connection goes on working.
    QVERIFY(openScoreDatabase(t_->path(), QStringLiteral("新钥匙'#1")));
    QVERIFY_THROWS_EXCEPTION(DbError, openScoreDatabase(t_->path(), test::kTestKey));
    QCOMPARE(count(QStringLiteral("select count(*) from 面试名称")), 1);
    // Two attempts but one backup: the refused login leaves no copy, and the successful change
    // leaves exactly one.
    QCOMPARE(QDir(QDir(t_->folder()).filePath(QStringLiteral("备份数据"))).entryList(QDir::Files).size(), 1);

    // Killed after the file was re-encrypted and before Kelvor.ini named the
    // new key: the pending key opens it, and becomes the key.
    IniFile ini(QDir(t_->folder()).filePath(kSettingsFileName));
    // Puts the old key back into the settings while the file already needs the new one. Without
    // the pending key written next, the settings would name no key that opens the file.
    ini.setValue(QStringLiteral("Security"), QStringLiteral("DatabasePassword"), test::kTestKey);
    QVERIFY(writePendingDatabaseKey(t_->folder(), QStringLiteral("新钥匙'#1")));
    QString used;
    // Opening has to settle on the key that really fits the file, report it through the last
    // argument, write it to the settings and remove the pending one, so that the next start finds
    // a single key.
    QVERIFY(openKelvorDatabase(t_->path(), t_->folder(), &used));
    QCOMPARE(used, QStringLiteral("新钥匙'#1"));
    QCOMPARE(readSecuritySettings(t_->folder()).databasePassword, QStringLiteral("新钥匙'#1"));
    QCOMPARE(readPendingDatabaseKey(t_->folder()), QString());
    // Killed after the pending key was written and before the file changed: the key opens it, the pending one goes.
    QVERIFY(writePendingDatabaseKey(t_->folder(), QStringLiteral("未用上的钥匙")));
    QVERIFY(openKelvorDatabase(t_->path(), t_->folder(), &used));
    QCOMPARE(used, QStringLiteral("新钥匙'#1"));
    QCOMPARE(readPendingDatabaseKey(t_->folder()), QString());
}

// A file of 1 KB pages (as earlier versions wrote it) offers "转换数据库格式";
// the conversion backs it up and leaves the same data in 4 KB pages.
void TestWorkbench::oldFileConvertsFromTheSetupTab() {
    addInterviewWithItems();
    // isHidden() reports whether the button itself was hidden, regardless of which page is in
    // front.
    QVERIFY(find<QPushButton>("convertDatabaseButton")->isHidden());  // a new file has 4 KB pages already
    // A server's database has neither a file's key nor its pages.
    QCOMPARE(find<QPushButton>("changeDatabaseKeyButton")->isHidden(), t_->onServer());
    KELVOR_FILE_ONLY(*t_);
    // The window goes before the file underneath it is exchanged; a new one is built later on the
    // file in the old format.
    window_.reset();
    const QString oldPath = t_->path() + QStringLiteral(".old");
    // Creates the empty file that is attached next as the target of the export.
    QVERIFY(QFile(oldPath).open(QIODevice::WriteOnly));
    t_->db->exec(QStringLiteral("attach database ? as old key ?"), {oldPath, test::kTestKey});
    t_->db->scalar(QStringLiteral("select sqlcipher_export('old')"));
    // sqlcipher_export() copies tables and data but not user_version, so the schema version is set
    // by hand. Otherwise the copy would not carry the current version.
    t_->db->exec(QStringLiteral("pragma old.user_version=%1").arg(kSchemaVersion));
    t_->db->exec(QStringLiteral("detach database old"));
    // The connection is closed before the file is replaced and then opened again in the same
    // Database object, so the context, which was built on that object, goes on working with the
    // new file.
    t_->db->close();
    QVERIFY(QFile::remove(t_->path()) && QFile::rename(oldPath, t_->path()));
    t_->db->reopen(test::kTestKey);
    QCOMPARE(filePageSize(t_->path()), kSmallPageSize);

    window_ = std::make_unique<MainWindow>(*context_);
    window_->LoadInterviewList();
    window_->show();
    auto* convert = find<QPushButton>("convertDatabaseButton");
    QVERIFY(!convert->isHidden());
    context_->databaseKey = test::kTestKey;
    // After "no" the page size has to be the old one still; only the second click, answered "yes",
    // may rewrite the file.
    Prompt::answerQuestion(false);
    convert->click();
    QCOMPARE(filePageSize(t_->path()), kSmallPageSize);
    Prompt::answerQuestion(true);
    convert->click();
    QVERIFY(messages().last().startsWith(QStringLiteral("数据库文件已经转换为新的格式；转换前的数据库备份在")));
    QCOMPARE(filePageSize(t_->path()), kLargePageSize);
    QVERIFY(convert->isHidden());
    QCOMPARE(count(QStringLiteral("select count(*) from 结构字段")), 2);  // the interview's two items, kept
    // A single backup, from the conversion that was carried out; the declined one must not have
    // left a copy.
    QCOMPARE(QDir(QDir(t_->folder()).filePath(QStringLiteral("备份数据"))).entryList(QDir::Files).size(), 1);
    QVERIFY(openScoreDatabase(t_->path(), test::kTestKey));
}

// One candidate from the keyboard alone: Tab into the grid, marks with Enter,
// Tab to the written mark, Ctrl+S, Ctrl+N to the next candidate.
void TestWorkbench::scorerNeedsNoMouse() {
    openFirstCandidate();
    auto* grid = find<MarksGrid>("marksGrid");
    auto* candidate = find<QComboBox>("candidateChooser");
    candidate->setFocus();
    QTest::keyClick(candidate, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), grid);
    QCOMPARE(grid->currentColumn(), 2);  // the first item, not the computed total
    QCOMPARE(grid->currentRow(), 1);
    // Column by column, 8 for the first item and 9 for the second, relying on Enter to step down
    // and across. Every judge's total is 86.
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 5; ++r) {
            QTest::keyClick(QApplication::focusWidget(), c == 0 ? '8' : '9');
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
    // Tab leaves the grid for the written mark instead of moving to the next cell, which is what
    // lets the scorer go on without the mouse.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), find<QLineEdit>("writtenMark"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("70"));
    find<QCheckBox>("CheckBoxAdvance")->setChecked(true);
    // The record is noted before saving, because with the advance switched on currentRecord()
    // names the next candidate as soon as the save is done.
    const QString first = window_->scoreEntryTab()->currentRecord();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(t_->db->scalar(QStringLiteral("select 最后得分 from 考生得分 where 考生序号=?"), {first}).toString(),
             QStringLiteral("86"));
    // Saved, and on to the next candidate with the cursor in its first mark cell;
    // the saved result is said, with its rank marked as provisional.
    QCOMPARE(candidate->currentText(), QStringLiteral("2"));
    QCOMPARE(QApplication::focusWidget(), grid);
    QCOMPARE(grid->currentColumn(), 2);
    const QString said = find<QLabel>("LabelLastSaved")->text();
    QVERIFY2(said.contains(QStringLiteral("1号，面试得分 86，排名 1")) && said.contains(QStringLiteral("可能变化")), qPrintable(said));
    // The candidate just saved can still be printed: Ctrl+Shift+P.
    Prompt::answerDialog([](QDialog* preview) {
        // The document name carries the candidate's number, so it shows that the sheet of
        // candidate 1 is printed although candidate 2 is on display.
        const QString document = static_cast<QPrintPreviewDialog*>(preview)->printer()->docName();
        QVERIFY2(document.contains(QStringLiteral("-1号-")), qPrintable(document));
        preview->reject();
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(messages(), QStringList{QStringLiteral("PrintPreview")});
    // Ctrl+N moves on by hand too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(candidate->currentText(), QStringLiteral("3"));
    QCOMPARE(QApplication::focusWidget(), grid);
    QCOMPARE(messages(), QStringList());
    // The subject's last candidate: the save stays on it, and its sheet, not
    // the one saved before, is the one "打印上一位" prints.
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 5; ++r) {
            // Marks of 7 and 7 give 28 + 42 = 70, a result that differs from the first candidate's
            // 86 and so identifies this save in the label.
            QTest::keyClick(QApplication::focusWidget(), '7');
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(candidate->currentText(), QStringLiteral("3"));
    QVERIFY(find<QLabel>("LabelLastSaved")->text().contains(QStringLiteral("3号，面试得分 70")));
    Prompt::answerDialog([](QDialog* preview) {
        // The sheet must now be that of candidate 3. Remembering the last save only when the
        // window moves on would still offer candidate 1 here.
        const QString document = static_cast<QPrintPreviewDialog*>(preview)->printer()->docName();
        QVERIFY2(document.contains(QStringLiteral("-3号-")), qPrintable(document));
        preview->reject();
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(messages(), QStringList{QStringLiteral("PrintPreview")});
    // The choice is kept in Kelvor.ini.
    QVERIFY(IniFile(QDir(t_->folder()).filePath(kSettingsFileName)).value(QStringLiteral("ScoreEntry"), QStringLiteral("AdvanceAfterSave")) == QStringLiteral("1"));
}

// A judge's mark far from the other judges' mean is coloured while typed,
// with the distance as its tooltip, and asked about once on saving; not
// when the check is off.
// A scorer clicks the cell that already holds the cursor and types at once:
// every key reaches the cell, however soon after the click (also when the
// double-click interval runs out while typing).
void TestWorkbench::keysRightAfterAClickAreKept() {
    openFirstCandidate();
    auto* grid = find<MarksGrid>("marksGrid");
    grid->setFocus();
    grid->setCurrentCell(1, 2);
    grid->item(1, 2)->setText(QStringLiteral("60"));
    const int interval = QApplication::doubleClickInterval();
    // A short interval, together with the longer wait below, makes the time for a double-click run
    // out for certain between the two keys. The setting applies to the whole application, so the
    // old value is kept.
    QApplication::setDoubleClickInterval(30);
    const QRect cell = grid->visualRect(grid->model()->index(1, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::keyClick(QApplication::focusWidget(), '8');
    QTest::qWait(80);  // the double-click interval passes while the scorer types
    QTest::keyClick(QApplication::focusWidget(), '5');
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Restored before the checks, because a failing QCOMPARE leaves the function at once and the
    // short interval would then stay for the following tests.
    QApplication::setDoubleClickInterval(interval);
    // The typed 85 replaces the 60. A lost key would leave a single digit, and keys added to the
    // old text would leave the 60 in front.
    QCOMPARE(grid->item(1, 2)->text(), QStringLiteral("85"));
    QCOMPARE(grid->currentRow(), 2);
    QCOMPARE(messages(), QStringList());
    Prompt::answerQuestion(false);  // leaving offers the typed mark; it is not wanted
}

void TestWorkbench::farMarksAreFlaggedAndAsked_data() {
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<bool>("asked");
    // An empty text means that the setting is absent, so the program's own default threshold
    // applies.
    QTest::newRow("default threshold") << QString() << true;
    QTest::newRow("switched off") << QStringLiteral("0") << false;
}

void TestWorkbench::farMarksAreFlaggedAndAsked() {
    QFETCH(QString, threshold);
    QFETCH(bool, asked);
    // init() has already written a threshold of 0. To reach the default the section has to be
    // removed, and a new window is needed because the existing one has read its setting.
    IniFile ini(QDir(t_->folder()).filePath(kSettingsFileName));
    if (threshold.isEmpty()) ini.removeSection(QStringLiteral("ScoreEntry"));
    else ini.setValue(QStringLiteral("ScoreEntry"), QStringLiteral("OutlierThreshold"), threshold);
    window_ = std::make_unique<MainWindow>(*context_);  // reads the setting
    window_->LoadInterviewList();
    window_->show();
    openFirstCandidate();
    // Items of 40% and 60%; judge 3 gives 4 and 5 where the others give 8 and 9:
    // totals 86, 86, 46 (40 below the others' mean), and each item far off too.
    QVector<QStringList> rows(5, {QString(), QStringLiteral("8"), QStringLiteral("9")});
    rows[2] = {QString(), QStringLiteral("4"), QStringLiteral("5")};
    setCells(rows);
    auto* grid = find<MarksGrid>("marksGrid");
    QCOMPARE(grid->outlyingCellCount() > 0, asked);
    if (asked) {
        // The other judges all gave 8 for this item, so judge 3's 4 is 4 away from their mean. The
        // judge's own mark is not part of that mean.
        QCOMPARE(grid->item(3, 2)->toolTip(), QStringLiteral("与其他评委平均分相差4分"));
        QVERIFY(grid->item(3, 2)->background().color() != grid->item(2, 2)->background().color());
        QVERIFY(grid->item(2, 2)->toolTip().isEmpty());
        Prompt::answerQuestion(false);  // not saved: the marks stay for correcting
    }
    click("saveButton");
    const QStringList texts = messages();
    if (asked) {
        // Judge 3's two items and total are all far off, but they are put into one question, so
        // the operator answers once per save.
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(QStringLiteral("评委3的综合分析(40%)与其他评委平均分相差4分")), qPrintable(texts.first()));
        QVERIFY(texts.first().contains(QStringLiteral("评委3的分数与其他评委平均分相差40分")));
        QVERIFY(texts.first().endsWith(QStringLiteral("，是否保存？")));
        QCOMPARE(storedFinal(), QString());
        Prompt::answerQuestion(false);  // leaving offers the typed marks; they are not wanted
    } else {
        QCOMPARE(texts, QStringList());
        // With the check off, the same marks are stored without a word.
        QVERIFY(!storedFinal().isEmpty());
    }
}

// The two PINs set on the setup tab, the subject published from the results
// grid's menu, a later change let through only with both PINs and a reason.
void TestWorkbench::publishingTakesBothPeople() {
    openFirstCandidate();
    setCells(QVector<QStringList>(5, {QString(), QStringLiteral("8"), QStringLiteral("9")}));
    click("saveButton");
    QCOMPARE(storedFinal(), QStringLiteral("86"));
    const QString record = window_->scoreEntryTab()->currentRecord();
    messages();
    // Queues one filling-in of the form for a person's name and PIN, with the PIN entered twice as
    // the form requires.
    auto answerPinForm = [](const QString& name, const QString& pin) {
        Prompt::answerDialog([name, pin](QDialog* form) {
            form->findChild<QLineEdit*>(QStringLiteral("EditName"))->setText(name);
            form->findChild<QLineEdit*>(QStringLiteral("EditPin"))->setText(pin);
            form->findChild<QLineEdit*>(QStringLiteral("EditPinAgain"))->setText(pin);
            form->accept();
        });
    };
    // Serves both forms that ask for the two PINs. The reason box exists only in the one for
    // changing published results, hence the null check; when publishing, the reason passed in is
    // empty and not used.
    auto answerBothPins = [](const QString& chief, const QString& supervisor, const QString& reason) {
        Prompt::answerDialog([=](QDialog* form) {
            form->findChild<QLineEdit*>(QStringLiteral("EditChiefPin"))->setText(chief);
            form->findChild<QLineEdit*>(QStringLiteral("EditSupervisorPin"))->setText(supervisor);
            if (auto* why = form->findChild<QLineEdit*>(QStringLiteral("EditReason"))) why->setText(reason);
            form->accept();
        });
    };
    window_->pages()->setCurrentIndex(MainWindow::SetupPage);
    answerPinForm(QStringLiteral("王主考"), QStringLiteral("1357"));
    click("BitBtnChiefPin");
    answerPinForm(QStringLiteral("李监督"), QStringLiteral("2468"));
    click("BitBtnSupervisorPin");
    const QStringList set = messages();
    QVERIFY(set.contains(QStringLiteral("主考官（王主考）的PIN已设置。")) && set.contains(QStringLiteral("监督员（李监督）的PIN已设置。")));
    QCOMPARE(find<QLabel>("LabelSigners")->text(), QStringLiteral("主考官：王主考\n监督员：李监督"));

    window_->pages()->setCurrentIndex(MainWindow::ResultsPage);
    auto* results = window_->findChild<ResultsTab*>();
    int row = 0;
    while (row < results->model()->rowCount() && results->model()->row(row).value(0) != QStringLiteral("综合岗")) ++row;
    // The row is searched by its subject in column 0, because publishing acts on the subject of
    // the current row and the order of the results is not fixed.
    results->dataGrid()->setCurrentIndex(results->model()->index(row, 0));
    auto* publish = window_->findChild<QAction*>(QStringLiteral("publishAction"));
    // One wrong PIN is enough to refuse publishing, and the message says whose it was.
    answerBothPins(QStringLiteral("1357"), QStringLiteral("9999"), QString());
    publish->trigger();
    QCOMPARE(messages().last(), QStringLiteral("监督员的PIN不正确。"));
    answerBothPins(QStringLiteral("1357"), QStringLiteral("2468"), QString());
    publish->trigger();
    const QStringList published = messages();
    QVERIFY2(published.last().startsWith(QStringLiteral("科目“综合岗”的成绩已发布")), qPrintable(published.join(QLatin1Char('\n'))));
    // The time can be compared in full because the window works with the test's clock and not with
    // the computer's.
    QVERIFY(find<QLabel>("LabelPublications")->text().contains(QStringLiteral("综合岗（2026-12-12 09:30:00发布，主考官王主考、监督员李监督）")));
    // The grid's print title repeats the label, so a printed result list states when the subject
    // was published and by whom.
    QCOMPARE(results->dataGrid()->property("printTitle").toString(), find<QLabel>("LabelPublications")->text());

    // A change now asks; "no" stores nothing; both PINs and a reason let it through, journalled with both names.
    window_->pages()->setCurrentIndex(MainWindow::ScoreEntryPage);
    find<QComboBox>("subjectChooser")->setCurrentText(QStringLiteral("综合岗"));
    QCOMPARE(window_->scoreEntryTab()->currentRecord(), record);
    messages();
    setCells(QVector<QStringList>(5, {QString(), QStringLiteral("9"), QStringLiteral("9")}));
    // "No" to the first question ends the save, so neither the PIN form nor the overwrite question
    // follows, and nothing else is queued.
    Prompt::answerQuestion(false);
    click("saveButton");
    QVERIFY(messages().first().startsWith(QStringLiteral("科目“综合岗”的成绩已于2026-12-12 09:30:00发布。")));
    QCOMPARE(storedFinal(), QStringLiteral("86"));
    // The order of these three matters: first whether to change a published result, then the form
    // with both PINs and the reason, and last the usual question about overwriting 86.
    Prompt::answerQuestion(true);
    answerBothPins(QStringLiteral("1357"), QStringLiteral("2468"), QStringLiteral("第3位评委的分数录错"));
    Prompt::answerQuestion(true);  // overwrite 86
    click("saveButton");
    messages();
    QCOMPARE(storedFinal(), QStringLiteral("90"));
    // candidateHistory() lists the oldest entry first, so the change just made is the last one,
    // while the history dialog shows the newest at the top.
    QVERIFY(candidateHistory(*t_->db, context_->currentCode, record).last().change.source.endsWith(
        QStringLiteral("已发布成绩的修改：主考官王主考、监督员李监督同意（理由：第3位评委的分数录错）")));
}

// Rooms typed on the roster tab, 二次平均 switched on on the setup tab, the
// selected subject balanced from the results grid's menu after the question
// about small rooms, and the coefficient sheet shown and exported with its formula.
void TestWorkbench::balancingAcrossRooms() {
    addInterviewWithItems();
    addRoster();
    messages();
    const QString code = context_->currentCode;
    QStringList records;
    Statement st = t_->db->prepare(QStringLiteral(
        "select 自动编号 from 评委考生 where 面试代号=? and 类别='考生' and 考试科目='综合岗' order by 序号"));
    st.bind({code});
    while (st.next()) records << st.text(0);
    QVERIFY(records.size() >= 2);
    // Results and rooms are written straight to the database, since the marks behind them do not
    // matter here. The three candidates get 90, 85 and 80; the second goes to 二考场 and the third to
    // 一考场, and the first gets a room from the roster tab below.
    for (int i = 0; i < records.size(); ++i) {
        t_->db->exec(QStringLiteral("update 考生得分 set 最后得分=? where 考生序号=?"), {90.0 - 5 * i, records[i]});
        if (i > 0)
            t_->db->exec(QStringLiteral("update 评委考生 set 考场=? where 自动编号=?"),
                         {i % 2 ? QStringLiteral("二考场") : QStringLiteral("一考场"), records[i]});
    }
    window_->pages()->setCurrentIndex(MainWindow::RosterPage);
    find<QComboBox>("kindChooser")->setCurrentIndex(1);
    selectRosterRow(QStringLiteral("综合岗"), 1);
    type("EditRoom", QStringLiteral("一考场"));
    click("saveRecordButton");
    messages();
    QCOMPARE(t_->db->scalar(QStringLiteral("select 考场 from 评委考生 where 自动编号=?"), {records[0]}).toString(),
             QStringLiteral("一考场"));

    window_->pages()->setCurrentIndex(MainWindow::SetupPage);
    find<QCheckBox>("CheckBoxBalancing")->setChecked(true);
    // The switch is stored as soon as the box is ticked, with no separate save button.
    QVERIFY(balancingSettings(*t_->db, code).on);

    window_->pages()->setCurrentIndex(MainWindow::ResultsPage);
    auto* results = window_->findChild<ResultsTab*>();
    int row = 0;
    while (row < results->model()->rowCount() && results->model()->row(row).value(0) != QStringLiteral("综合岗")) ++row;
    results->dataGrid()->setCurrentIndex(results->model()->index(row, 0));
    // 一考场 has two candidates with results and 二考场 has one, both below five, so the question comes
    // up before the balancing is done.
    Prompt::answerQuestion(true);  // the rooms have fewer than five: take part all the same
    window_->findChild<QAction*>(QStringLiteral("balanceAction"))->trigger();
    const QStringList asked = messages();
    QVERIFY2(asked.first().startsWith(QStringLiteral("以下考场有成绩的考生少于5人：一考场")), qPrintable(asked.join(QLatin1Char('\n'))));
    QVERIFY(asked.last().startsWith(QStringLiteral("科目“综合岗”已按考场二次平均：R=")));
    QVERIFY(find<QLabel>("LabelPublications")->text().contains(QStringLiteral("二次平均（综合岗）：R=")));
    // 原始得分 is filled only while a balance is in force. It holds the result from before, which is
    // what makes switching off possible.
    QVERIFY(!t_->db->scalar(QStringLiteral("select 原始得分 from 考生得分 where 考生序号=?"), {records[0]}).isNull());
    // A moved candidate's history shows the balancing, with its room's coefficient.
    ChangeHistoryDialog history(*t_->db, t_->clock, code, records[0], QString(), window_.get());
    QVERIFY(history.rows() >= 1);  // newest first: the balancing
    const QString operation = history.findChild<QTableWidget*>(QStringLiteral("GridHistory"))->item(0, 2)->text();
    QVERIFY2(operation.startsWith(QStringLiteral("二次平均（R=")) && operation.contains(QStringLiteral("系数")),
             qPrintable(operation));

    const QString exported = QDir(t_->folder()).filePath(QStringLiteral("系数表.txt"));
    Prompt::answerDialog([&exported](QDialog* dialog) {
        // One row for each of the two rooms.
        QCOMPARE(dialog->findChild<DataGrid*>(QStringLiteral("DBGridEh1"))->model()->rowCount(), 2);
        Prompt::answerFileName(exported);
        dialog->findChild<QPushButton*>(QStringLiteral("exportButton"))->click();
        dialog->accept();
    });
    window_->findChild<QAction*>(QStringLiteral("coefficientSheetAction"))->trigger();
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The export is GBK text with tabs between the fields and CRLF between the lines. The formula
    // is its last line with no line break after it, or lines.last() would be empty.
    const QStringList lines = fromGbk(file.readAll()).split(QStringLiteral("\r\n"));
    QVERIFY(lines[0].startsWith(QStringLiteral("考试科目\t考场\t人数\t考场平均成绩\t总平均成绩R\t系数")));
    QVERIFY(lines[1].startsWith(QStringLiteral("综合岗\t一考场\t")));
    QVERIFY(lines.last().startsWith(QStringLiteral("系数＝总平均成绩R÷考场平均成绩")));

    // Switching it off asks first; "no" keeps the balance, "yes" puts the raw results back.
    window_->pages()->setCurrentIndex(MainWindow::SetupPage);
    auto* balancing = find<QCheckBox>("CheckBoxBalancing");
    Prompt::answerQuestion(false);
    // After "no" the box ticks itself again, so that it keeps agreeing with the stored setting.
    balancing->setChecked(false);
    QVERIFY(balancing->isChecked());
    QVERIFY(balancingSettings(*t_->db, code).on);
    Prompt::answerQuestion(true);
    balancing->setChecked(false);
    QVERIFY(messages().last().startsWith(QStringLiteral("关闭二次平均后")));
    QVERIFY(!balancingSettings(*t_->db, code).on);
    // Back to the 90 that was written at the start, with 原始得分 emptied again, so a later balance
    // starts from the raw result.
    QCOMPARE(t_->db->scalar(QStringLiteral("select 最后得分 from 考生得分 where 考生序号=?"), {records[0]}).toDouble(), 90.0);
    QVERIFY(t_->db->scalar(QStringLiteral("select 原始得分 from 考生得分 where 考生序号=?"), {records[0]}).isNull());
}

// Supplies main() with a QApplication, which the widgets need, and runs the test slots. The moc
// output is included below because a class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
