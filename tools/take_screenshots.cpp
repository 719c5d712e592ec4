// Opens Kelvor's windows on the database in the given folder and writes a
// PNG of each into the output folder: the login dialog, then every tab of
// the main window at 850x620 and 1920x1080. Used by scripts/screenshots and
// for the pictures of the manual.
#include "store/Clock.h"
#include "scoring/ScoreFile.h"
#include "kelvor/LoginDialog.h"
#include "kelvor/MainWindow.h"
#include "setup/SheetCheckDialog.h"
#include "sheets/SheetSealing.h"
#include "sheets/ScoreSheetPrinting.h"
#include "grid/ColumnSettings.h"
#include "grid/DataGrid.h"
#include "grid/GridTableModel.h"
#include "grid/GridExport.h"
#include "grid/GridPrint.h"
#include "results/BalanceSheetDialog.h"
#include "results/PanelReportDialog.h"
#include "results/ResultsTab.h"
#include "results/PublicList.h"
#include "entry/ChangeHistoryDialog.h"
#include "setup/InterviewSetup.h"
#include "entry/MarksSheet.h"
#include "ui/WorkbenchContext.h"
#include "links/Settings.h"
#include "links/DisplayMessage.h"
#include "links/LinkClient.h"
#include "ui/Prompt.h"
#include "show/ShowWindow.h"
#include "tikora/TikoraWindow.h"
#include "voxen/VoxenWindow.h"
#include "voxen/JoinKelvorDialog.h"
#include "roster/RosterMappingDialog.h"
#include "lots/DrawRecordSheet.h"
#include "lots/OrderDrawDialog.h"
#include "lots/RoomAssignmentDialog.h"
#include "lots/ExaminerDrawDialog.h"
#include "lots/RoomAssignment.h"
#include "tools/DemoData.h"
#include <QSpinBox>
#include "lots/DrawProcedure.h"
#include "roster/Roster.h"
#include "sheets/SheetSeal.h"
#include <QPainter>
#include "setup/JoinBox.h"
#include "setup/SetupTab.h"
#include "links/JoinDiscovery.h"
#include "links/JoinServer.h"
#include "display/ScreenJoining.h"
#include "ui/UiSetup.h"
#include "entry/ScoreEntryTab.h"
#include "links/IniFile.h"
#include "tablet/TabletPanel.h"
#include "tablet/TabletServer.h"
#include "tests/support/TabletPage.h"
#include <QJsonArray>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QDialog>
#include <QDir>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// Pictures the widget's own rendering, so nothing lying over it on the desktop gets into the file.
// The wait runs the event loop, so queued layout work and short timers take effect before the
// grab. The path is printed whether or not the write worked; a failure adds a line on stderr and
// the run goes on.
void save(QWidget& widget, const QString& path) {
    QTest::qWait(150);  // let the window system finish painting
    if (!widget.grab().save(path)) std::fprintf(stderr, "无法写入 %s\n", qPrintable(path));
    std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
}

// Puts demo data on the tabs that start empty: candidates on the roster,
// a candidate's marks on the score-entry tab.
void showSampleData(QWidget& window, int tab) {
    // The numbers are positions in the window's pages, as main() counts them. A chooser that isn't
    // found, or a subject list with fewer than two entries, is passed over, and the tab is
    // pictured as it stands.
    if (tab == 1)
        if (auto* kind = window.findChild<QComboBox*>(QStringLiteral("kindChooser"))) kind->setCurrentIndex(1);
    if (tab == 4)
        if (auto* subject = window.findChild<QComboBox*>(QStringLiteral("exportInterviewChooser")); subject && subject->count() > 1)
            subject->setCurrentIndex(1);
    if (tab == 2)
        if (auto* subject = window.findChild<QComboBox*>(QStringLiteral("subjectChooser")); subject && subject->count() > 1)
            subject->setCurrentIndex(1);
}

// The three score sheets of the structured interview's first candidate, as PDF.
void writeDemoSheets(kelvor::Database& db, const kelvor::WorkbenchContext& context, const QDir& out) {
    using namespace kelvor;
    // An interview counts as structured when it has structure items. The loop doesn't stop at the
    // first hit, so the last such interview is taken. The pointer leads into context.interviews,
    // so that list must not be reloaded while it is in use.
    const InterviewInfo* structured = nullptr;
    for (const InterviewInfo& info : context.interviews)
        if (!loadStructureItems(db, info.code).isEmpty()) structured = &info;
    // Without a structured interview, or further down without candidates, nothing here is
    // produced: the print preview, the history and the sheet check are left out along with the
    // PDFs.
    if (!structured) return;
    const QString subject = loadCandidateSubjects(db, structured->code).value(0);
    const QVector<CandidateEntry> candidates = loadSubjectCandidates(db, structured->code, subject);
    if (candidates.isEmpty()) return;
    const MarksSheet marks = loadMarksSheet(db, structured->code, candidates.first().record);
    ScoreSheetInput in;
    in.interviewName = structured->name;
    in.subject = subject;
    in.candidateNumber = QString::number(candidates.first().number);
    in.printDate = context.clock.now().date();
    // The first grid row holds the headings. Each judge's row gets the judge's number put in
    // front, taken from judgeNumbers at the same index, so that list must be at least as long as
    // rows.
    in.grid << marks.headings;
    for (int j = 0; j < marks.rows.size(); ++j)
        in.grid << (QStringList{QString::number(marks.judgeNumbers[j])} + marks.rows[j]);
    readScoreSheetData(db, structured->code, candidates.first().record, &in);
    // Sealed as Kelvor seals them.
    const QByteArray& seed = context.sheetSigningSeed;
    // Works on a copy, because the seal depends on the mode and the item: each sheet gets its own,
    // while `in` stays without one. The seal is computed from the unsealed `in`, and the public
    // key comes from the same seed.
    auto sealed = [&](PrintMode mode, int item) {
        ScoreSheetInput s = in;
        s.seal = sealLines(sealOfSheet(db, structured->code, candidates.first().record, in, mode, item,
                                       context.clock.now(), seed),
                           sealPublicKey(seed));
        return s;
    };
    const QList<QPair<PrintMode, QString>> modes = {{PrintMode::TotalMarks, QStringLiteral("sheet-total.pdf")},
                                                    {PrintMode::SingleItem, QStringLiteral("sheet-item.pdf")},
                                                    {PrintMode::FullDetail, QStringLiteral("sheet-detail.pdf")}};
    // Item 2 and itemNames.value(1) mean the same item, since items are counted from 1 and the
    // list from 0. The number goes into the seal and the print job alike and must agree in both.
    // With fewer than two items the name is merely empty.
    for (const auto& [mode, name] : modes) {
        const QString path = out.filePath(name);
        if (writeSheetPdf(scoreSheetJob(sealed(mode, 2), mode, 2, marks.itemNames.value(1)), path))
            std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
    }
    // The print preview as the operator sees it.
    Prompt::answerDialog([&out](QDialog* preview) {
        // The handler has to be in place before previewSheet() is called below. It is handed the
        // dialog, pictures it, and closes it with reject(), so nobody needs to be at the screen.
        preview->resize(1200, 900);
        preview->show();
        save(*preview, out.filePath(QStringLiteral("print-preview.png")));
        preview->reject();
    });
    previewSheet(nullptr, scoreSheetJob(sealed(PrintMode::TotalMarks, 0), PrintMode::TotalMarks));
    // The candidate's change history.
    ChangeHistoryDialog history(db, context.clock, structured->code, candidates.first().record,
                                QStringLiteral("科目：%1　序号：%2").arg(subject).arg(candidates.first().number), nullptr);
    history.show();
    save(history, out.filePath(QStringLiteral("history.png")));
    // "核对评分表" on the printed code of the first sheet.
    SheetCheckDialog check(db, sealPublicKey(seed), nullptr);
    // The code comes from a seal made anew from `in`, with a new reading of the clock, and is not
    // read back from a PDF. It uses the seed whose public key the dialog was given. CheckCode()
    // has to run before the picture, or only the pasted text would show.
    check.findChild<QPlainTextEdit*>(QStringLiteral("MemoCode"))
        ->setPlainText(sealCodePrinted(sealOfSheet(db, structured->code, candidates.first().record, in,
                                                   PrintMode::TotalMarks, 0, context.clock.now(), seed)));
    check.CheckCode();
    check.show();
    save(check, out.filePath(QStringLiteral("sheet-check.png")));
}

// The countdown display one second into a ten-minute countdown.
// The results grid scrolled to its last columns, with its frozen columns
// and a totals row; and the table-settings dialog over it.
void shootResultsGrid(kelvor::MainWindow& window, const QDir& out) {
    // The size is set again because shootTablets(), which runs before this, leaves the window at
    // its first size.
    window.resize(850, 620);
    window.pages()->setCurrentIndex(kelvor::MainWindow::ResultsPage);
    kelvor::ResultsTab* tab = window.resultsTab();
    kelvor::DataGrid* grid = tab->dataGrid();
    const QStringList fields = grid->tableModel()->fields();
    // Columns 0, 2 and 3 are addressed by position, so these footers fit only while the grid keeps
    // that column order. The two score columns below are looked up by name, and one that is absent
    // (indexOf gives -1) gets no footer.
    grid->setColumnFooter(0, {kelvor::ColumnFooter::FixedText, {}, QStringLiteral("合计")});
    grid->setColumnFooter(2, {kelvor::ColumnFooter::Count, QStringLiteral("姓名"), {}});
    grid->setColumnFooter(3, {kelvor::ColumnFooter::Average, QStringLiteral("笔试得分"), {}});
    for (const QString& field : {QStringLiteral("面试得分"), QStringLiteral("总成绩")})
        if (const int c = int(fields.indexOf(field)); c >= 0) grid->setColumnFooter(c, {kelvor::ColumnFooter::Average, field, {}});
    // Stays on when this function ends; shootBalancing() turns it off again for its own picture.
    grid->setFooterShown(true);
    // The layout must settle before the scroll bar is read. Until the pending events are handled
    // its maximum can still be that of the earlier layout, and the grid would stop short of its
    // last columns.
    QApplication::processEvents();
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    save(window, out.filePath(QStringLiteral("results-frozen-totals.png")));
    kelvor::ColumnSettingsDialog settings(tab, &window);
    settings.show();
    QApplication::processEvents();
    save(settings, out.filePath(QStringLiteral("table-settings.png")));
}

// The unstructured demo interview, whose 教师岗 is balanced across two
// rooms: the results grid at its room columns with the coefficients above
// it, and the coefficient sheet.
void shootBalancing(kelvor::MainWindow& window, kelvor::WorkbenchContext& context, const QDir& out) {
    auto* chooser = window.findChild<QComboBox*>(QStringLiteral("interviewChooser"));
    // Both demo interviews are needed: 0 is the unstructured one pictured here, 1 the structured
    // one that the end of the function goes back to.
    if (!chooser || chooser->count() < 2) return;
    window.pages()->setCurrentIndex(kelvor::MainWindow::SetupPage);
    chooser->setCurrentIndex(0);
    window.resize(850, 620);
    window.pages()->setCurrentIndex(kelvor::MainWindow::ResultsPage);
    kelvor::DataGrid* grid = window.resultsTab()->dataGrid();
    grid->setFooterShown(false);
    QApplication::processEvents();
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    save(window, out.filePath(QStringLiteral("results-balanced.png")));
    // The dialog reads the current interview from the context, so it can only be made after the
    // chooser was set to 0. Its Grid.ini path lies in the output folder, the same one
    // shootJudgeReport() passes.
    kelvor::BalanceSheetDialog sheet(context.db, context.currentCode, context.currentInterview().name,
                                     out.filePath(QStringLiteral("Grid.ini")), &window);
    sheet.resize(820, 300);
    sheet.show();
    QApplication::processEvents();
    save(sheet, out.filePath(QStringLiteral("balance-sheet.png")));
    window.pages()->setCurrentIndex(kelvor::MainWindow::SetupPage);
    save(window, out.filePath(QStringLiteral("setup-balancing.png")));
    // Comes after the last picture, as the setup page has to show the unstructured interview. It
    // must not be dropped: shootOrderDraw() works on context.currentCode, which follows this
    // chooser.
    chooser->setCurrentIndex(1);
}

// "评委评分分析" of the structured demo interview, and its printed page as a PDF.
void shootJudgeReport(kelvor::MainWindow& window, kelvor::WorkbenchContext& context, const QDir& out) {
    // Reports on whichever interview is current, so the chooser must stand at 1. main() puts it
    // there before the call.
    kelvor::PanelReportDialog report(context.db, context.currentCode, context.currentInterview().name,
                                     out.filePath(QStringLiteral("Grid.ini")), &window);
    report.show();
    QApplication::processEvents();
    save(report, out.filePath(QStringLiteral("judge-report.png")));
    // The printed page is built from a snapshot of the dialog's grid, so it has to be made while
    // the dialog exists and after its events were handled.
    kelvor::writeSheetPdf(kelvor::gridPrintJob(kelvor::snapshotOf(*report.layoutGrid()), report.windowTitle()),
                          out.filePath(QStringLiteral("sheet-judges.pdf")));
}

// Drives the countdown window over a real link on this computer, the way a sender would. The
// window is asked for port 0, meaning any free one, so the run doesn't collide with a display
// already open. The actual number is known only once start() has it listening, which is why the
// client is made after that.
void shootTikora(const QDir& out) {
    QTemporaryDir folder;
    kelvor::TikoraWindow tikora(folder.path(), 0, 1000);
    tikora.show();
    tikora.start();
    kelvor::LinkClient link(tikora.listeningPort());
    link.open(QStringLiteral("127.0.0.1"));
    // With no link after two seconds the function ends quietly: no picture and no message, and the
    // run goes on with the next window.
    if (!QTest::qWaitFor([&link] { return link.isConnected(); }, 2000)) return;
    link.send(QStringLiteral("start600"));
    // The command starts 600 seconds, ten minutes. This wait and the 150 ms in save() put the grab
    // about 1450 ms after the start: the first second is over and the next is still some 550 ms
    // away, so small delays don't change the time shown.
    QTest::qWait(1300);
    save(tikora, out.filePath(QStringLiteral("tikora.png")));
}

// The score display after one save.
void shootShow(const QDir& out) {
    QTemporaryDir folder;
    kelvor::ShowWindow show(folder.path(), 0);
    show.show();
    show.start();
    kelvor::LinkClient link(show.listeningPort());
    link.open(QStringLiteral("127.0.0.1"));
    if (!QTest::qWaitFor([&link] { return link.isConnected(); }, 2000)) return;
    // Subject, candidate number and mark travel as one message, as after a save. No answer is
    // awaited here, so the fixed 300 ms below must cover the delivery and the repainting.
    link.send(kelvor::displayMessage(QStringLiteral("综合管理岗"), QStringLiteral("5"), QStringLiteral("85.33")));
    QTest::qWait(300);
    save(show, out.filePath(QStringLiteral("show.png")));
}

// The entry client on a copy of the demo database, a candidate chosen.
void shootVoxen(const QString& demoFolder, const QDir& out) {
    // On a database server a room saves there: its window is the same, and no save may land here.
    if (kelvor::readServerLocation(demoFolder).isSet()) return;
    // The room's own copy: the save below must not touch the demo database.
    QTemporaryDir folder;
    const QString copy = QDir(folder.path()).filePath(kelvor::kDatabaseFileName);
    QFile::copy(QDir(demoFolder).filePath(kelvor::kDatabaseFileName), copy);
    // The copy keeps the original's password, so that is read from the demo folder; the temporary
    // folder has no settings of its own.
    auto db = kelvor::openScoreDatabase(copy, kelvor::readSecuritySettings(demoFolder).databasePassword);
    // The window takes over the database, and `db` must not be used after the move. `folder` is
    // declared earlier and so destroyed later: the window has closed the copy by the time the
    // directory is removed.
    kelvor::VoxenWindow voxen(std::move(db), kelvor::systemClock(), {folder.path(), 0, 0, 1000, 100});
    voxen.show();
    voxen.start();
    auto* interview = voxen.findChild<QComboBox*>(QStringLiteral("interviewChooser"));
    // The order matters, as a subject belongs to an interview and a candidate to a subject:
    // choosing the interview last would undo the other two.
    interview->setCurrentIndex(interview->count() - 1);
    voxen.findChild<QComboBox*>(QStringLiteral("subjectChooser"))->setCurrentIndex(1);
    voxen.findChild<QComboBox*>(QStringLiteral("candidateChooser"))->setCurrentIndex(1);
    save(voxen, out.filePath(QStringLiteral("voxen.png")));
    // Saved while Kelvor cannot be reached: the save waits in the room.
    kelvor::Prompt::startScript();
    // click() runs the save before it returns, so a message box raised by it opens while the
    // script is still on and doesn't wait for a person.
    voxen.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    kelvor::Prompt::stopScript();
    save(voxen, out.filePath(QStringLiteral("voxen-waiting.png")));
}

// Joining by a code: a room's "加入Kelvor" dialog showing its code, the
// request on Kelvor's setup tab, and a screen at its first start showing
// the code of the Kelvor it found.
void shootJoining(kelvor::MainWindow& window, const QDir& out) {
    kelvor::JoinBox* box = window.setupTab()->joinBox();
    // Port 0 asks for free ports, so a Kelvor running on this computer is not disturbed. It has to
    // be set before the switch below starts the listening, and discoveryPort() is read only after
    // that.
    box->setPorts(0, 0);
    box->findChild<QCheckBox*>(QStringLiteral("acceptJoinSwitch"))->setChecked(true);
    QTemporaryDir room;
    kelvor::JoinKelvorDialog join(room.path());
    // The search is aimed at this computer and at the port just opened, so the list shows this
    // window's Kelvor and not others on the network.
    join.setSearch(box->discoveryPort(), {QHostAddress::LocalHost});
    join.search();
    (void)QTest::qWaitFor([&join] { return join.foundList()->count() > 0; }, 2000);
    join.show();
    // Both sides must be ready before the pictures: the dialog has its code and the server holds
    // the request. The result of the wait is dropped on purpose; after a timeout the pictures are
    // still taken, in whatever state the windows are.
    join.findChild<QPushButton*>(QStringLiteral("joinButton"))->click();
    (void)QTest::qWaitFor([&] { return !join.code().isEmpty() && !box->server()->requests().isEmpty(); }, 3000);
    QTest::qWait(100);
    save(join, out.filePath(QStringLiteral("voxen-join.png")));
    window.pages()->setCurrentIndex(0);
    window.show();
    // Types only the first three characters of the code the dialog shows. The field is emptied
    // after the picture, so the partial code doesn't stay behind in the window.
    box->findChild<QLineEdit*>(QStringLiteral("joinCode"))->setText(join.code().left(3));
    QTest::qWait(100);
    save(window, out.filePath(QStringLiteral("setup-join.png")));
    box->findChild<QLineEdit*>(QStringLiteral("joinCode"))->clear();

    QTemporaryDir screenFolder;
    kelvor::TikoraWindow screen(screenFolder.path(), 0, 1000);
    // An empty folder makes this a first start, with no settings from an earlier one. The search
    // must be set before start(), so that the screen looks at this box's port from the beginning.
    screen.setJoinSearch(box->discoveryPort(), {QHostAddress::LocalHost}, 200);
    screen.show();
    screen.start();
    (void)QTest::qWaitFor([&screen] { return screen.joinCodes()->isVisible(); }, 3000);
    QTest::qWait(100);
    save(screen, out.filePath(QStringLiteral("tikora-join.png")));
    // Switched off only now, because the room's dialog and the screen both need the box while they
    // are pictured. The window then goes on to the later pictures without taking requests.
    box->findChild<QCheckBox*>(QStringLiteral("acceptJoinSwitch"))->setChecked(false);
}

// A recruitment list's columns being mapped before the import.
void shootRosterMapping(const QDir& out) {
    // The first row holds the headings, from which recognisedMapping() makes the mapping the
    // dialog opens with. Each row has the same ten cells in the same order, an empty one included.
    // All cells are text, which keeps the leading zero of a code such as 0101.
    const QVector<QStringList> list{
        {QStringLiteral("序号"), QStringLiteral("考号"), QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("报考单位"),
         QStringLiteral("报考职位"), QStringLiteral("职位代码"), QStringLiteral("笔试总成绩"), QStringLiteral("身份证号"), QStringLiteral("备注")},
        {QStringLiteral("1"), QStringLiteral("10101"), QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("市财政局"),
         QStringLiteral("综合管理岗"), QStringLiteral("0101"), QStringLiteral("68.5"), QStringLiteral("110101199001011234"), QString()},
        {QStringLiteral("2"), QStringLiteral("10102"), QStringLiteral("李四"), QStringLiteral("女"), QStringLiteral("市财政局"),
         QStringLiteral("综合管理岗"), QStringLiteral("0101"), QStringLiteral("71"), QStringLiteral("110101199202022345"), QStringLiteral("调剂")},
    };
    kelvor::RosterMappingDialog dialog(list, kelvor::recognisedMapping(list.first()), nullptr);
    dialog.show();
    QTest::qWait(100);
    save(dialog, out.filePath(QStringLiteral("roster-mapping.png")));
}

// A page of a printed sheet as the paper shows it, at 96 dpi.
void saveSheetPage(const kelvor::SheetModel& sheet, const QString& path) {
    // An A4 page in pixels: 210 mm / 25.4 * 96 = 793.7 and 297 mm / 25.4 * 96 = 1122.5, both
    // rounded up. A change of the dpi passed to paintSheet() needs a new size here.
    QImage page(794, 1123, QImage::Format_RGB32);
    // A new QImage has undefined content, so it must be filled before anything is painted on it.
    page.fill(Qt::white);
    QPainter painter(&page);
    kelvor::paintSheet(sheet, painter, 96, QMarginsF(40, 40, 0, 0));
    // The painter has to let go of the image before it is saved. Unlike save(), this function
    // prints neither the path nor a failure.
    painter.end();
    page.save(path);
}

// The order drawn by Kelvor for the first post (shown, not stored), and its
// printed record; the rooms planned for the posts (shown, not stored).
void shootOrderDraw(kelvor::WorkbenchContext& context, const QDir& out) {
    {
        kelvor::RoomAssignmentDialog rooms(context, nullptr);
        rooms.findChild<QSpinBox*>(QStringLiteral("roomCount"))->setValue(3);
        rooms.show();
        QTest::qWait(100);
        save(rooms, out.filePath(QStringLiteral("room-assignment.png")));
    }
    const QString subject = kelvor::loadSubjects(context.db, context.currentCode).value(0);
    kelvor::OrderDrawDialog dialog(context, subject, nullptr);
    // The controls are worked in the order of the procedure: choose the way, commit, enter the
    // supervisor's digits, draw. The digits go in only after the commitment, and the draw needs
    // both.
    dialog.findChild<QRadioButton*>(QStringLiteral("drawnWay"))->setChecked(true);
    dialog.findChild<QPushButton*>(QStringLiteral("commitButton"))->click();
    dialog.findChild<QLineEdit*>(QStringLiteral("supervisorDigits"))->setText(QStringLiteral("352"));
    dialog.findChild<QPushButton*>(QStringLiteral("drawButton"))->click();
    dialog.show();
    QTest::qWait(100);
    save(dialog, out.filePath(QStringLiteral("order-draw.png")));
    // This is a draw of its own with a fresh seed, not the dialog's. Although the digits are the
    // same, its order need not agree with the one in order-draw.png, and it can change from run to
    // run.
    kelvor::DrawRecord record = kelvor::orderRecordDrawn(context.currentInterview().name, subject,
                                                         kelvor::lotCandidates(context.db, context.currentCode, subject),
                                                         kelvor::freshDrawSeed(), QStringLiteral("352"));
    record.time = QStringLiteral("2026-12-15 08:30:00");
    record.supervisor = QStringLiteral("李监督");
    // Signing comes after the time and the supervisor are filled in, so that the signature is made
    // over the finished record.
    kelvor::signDrawRecord(&record, context.sheetSigningSeed);
    const kelvor::SheetPrintJob job = kelvor::drawRecordJob(record, kelvor::sealPublicKey(context.sheetSigningSeed));
    // A record that runs over several pages is pictured by its last one; if it fits on one page,
    // morePages is empty and the sheet itself is taken.
    saveSheetPage(job.morePages.isEmpty() ? job.sheet : job.morePages.last(), out.filePath(QStringLiteral("order-draw-record.png")));
    // The examiners drawn into three rooms of a morning's own small file
    // (the demo's candidates are marked already; shown, not stored).
    {
        QTemporaryDir morning;
        const QString path = QDir(morning.path()).filePath(kelvor::kDatabaseFileName);
        // The password given here must be the one the next line opens the file with.
        kelvor::createScoreDatabase(path, QStringLiteral("screens"), QStringLiteral("考试中心"), QStringLiteral("secret"));
        std::unique_ptr<kelvor::Database> db = kelvor::openScoreDatabase(path, QStringLiteral("screens"));
        const QString code = kelvor::demo::addInterview(*db, kelvor::systemClock().now(), QStringLiteral("2026年公务员录用面试"), 60, 40);
        kelvor::demo::addJudges(*db, kelvor::systemClock(), code, 5, {});
        const QStringList posts{QStringLiteral("综合管理岗"), QStringLiteral("税务稽查岗"), QStringLiteral("财务审计岗")};
        const QStringList units{QStringLiteral("市委办公室"), QStringLiteral("市税务局"), QStringLiteral("市审计局")};
        // Gives each post six candidates, then a room and a unit: p = 1 puts 税务稽查岗 into
        // roomName(2) with 市税务局. The update selects by post, so it must follow addCandidates(), or
        // it would find no rows.
        for (int p = 0; p < posts.size(); ++p) {
            kelvor::demo::addCandidates(*db, kelvor::systemClock(), code, posts[p], 6);
            db->exec(QStringLiteral("update 评委考生 set 考场=?, 报考单位=? where 考试科目=?"),
                     {kelvor::roomName(p + 1), units[p], posts[p]});
        }
        // The folder is passed with a closing slash, which QTemporaryDir::path() doesn't have. No
        // main window is opened on this context, so the interview code and the list are set by
        // hand before the dialog uses them.
        kelvor::WorkbenchContext morningContext(*db, kelvor::systemClock(), morning.path() + QLatin1Char('/'), kelvor::temporaryFolder());
        morningContext.currentCode = code;
        morningContext.interviews = kelvor::loadInterviews(*db);
        kelvor::ExaminerDrawDialog examiners(morningContext, nullptr);
        QVector<QStringList> rows{{QStringLiteral("姓名"), QStringLiteral("单位"), QStringLiteral("回避")}};
        const QStringList names{QStringLiteral("王建华"), QStringLiteral("李国庆"), QStringLiteral("张丽"), QStringLiteral("陈志远"),
                                QStringLiteral("刘海波"), QStringLiteral("杨静"), QStringLiteral("赵明"), QStringLiteral("黄晓东"),
                                QStringLiteral("周敏"), QStringLiteral("吴刚"), QStringLiteral("徐芳"), QStringLiteral("孙伟"),
                                QStringLiteral("马超"), QStringLiteral("朱琳"), QStringLiteral("胡斌"), QStringLiteral("郭亮"),
                                QStringLiteral("何平"), QStringLiteral("高洁"), QStringLiteral("林峰"), QStringLiteral("罗娟"),
                                QStringLiteral("梁军")};
        // Of the 21 examiners six come from 市税务局 (i = 0, 4 ... 20) and five from 市审计局 (i = 1, 5
        // ... 17), units that two of the rooms recruit for. The seventh, i = 6, names a post under
        // 回避. The draw so has cases where an examiner and a room don't go together.
        for (int i = 0; i < names.size(); ++i)
            rows.push_back({names[i], i % 4 == 0 ? QStringLiteral("市税务局") : i % 4 == 1 ? QStringLiteral("市审计局") : QStringLiteral("市委党校"),
                            i == 6 ? QStringLiteral("综合管理岗") : QString()});
        examiners.setExaminerRows(rows);
        examiners.findChild<QPushButton*>(QStringLiteral("commitButton"))->click();
        examiners.findChild<QPushButton*>(QStringLiteral("drawButton"))->click();
        examiners.show();
        QTest::qWait(100);
        save(examiners, out.filePath(QStringLiteral("examiner-draw.png")));
    }
    // The published list's first page, as its PDF prints it.
    kelvor::writeSheetPdf(kelvor::publicListJob(context.currentInterview().name,
                                                kelvor::publicList(context.db, context.currentCode,
                                                                   kelvor::ResultsDisplay::JudgeTotals)),
                          out.filePath(QStringLiteral("sheet-public-list.pdf")));
}

}  // namespace

// The score-entry tab with the judges' tablets on: three seats paired (two
// sealed, one typing), the others waiting for a tablet; then the pairing codes.
void shootTablets(kelvor::MainWindow& window, const kelvor::WorkbenchContext& context, const QDir& out) {
    // Written before the panel is switched on, so that the tablet server takes a free port. The
    // pages below ask the server for the number it got.
    kelvor::IniFile(QDir(context.programFolder).filePath(kelvor::kSettingsFileName))
        .setValue(QStringLiteral("Tablets"), QStringLiteral("Port"), QStringLiteral("0"));
    window.resize(kelvor::MainWindow::firstSize());
    window.pages()->setCurrentIndex(kelvor::MainWindow::ScoreEntryPage);
    showSampleData(window, kelvor::MainWindow::ScoreEntryPage);
    kelvor::TabletPanel* panel = window.scoreEntryTab()->tabletPanel();
    if (!panel->switchOn(true)) return;
    panel->desk().setPin(QStringLiteral("2468"));
    // Holds the pages until the function ends. A page destroyed at the end of its loop pass would
    // be gone before the window is pictured.
    std::vector<std::unique_ptr<kelvor::test::TabletPage>> pages;
    const QStringList items = panel->desk().candidate().itemNames;
    for (int seat = 1; seat <= 3; ++seat) {
        auto page = std::make_unique<kelvor::test::TabletPage>(panel->server().port());
        if (!page->open()) return;
        // The messages build on each other: the seat is paired with its current code, then the PIN
        // is given, and only then are marks sent.
        page->say({{QStringLiteral("t"), QStringLiteral("pair")}, {QStringLiteral("seat"), seat},
                   {QStringLiteral("code"), panel->desk().seatView(seat).pairingCode}});
        page->say({{QStringLiteral("t"), QStringLiteral("pin")}, {QStringLiteral("pin"), QStringLiteral("2468")}});
        QStringList marks{QString()};
        // The list starts with an empty entry, so item k stands at k + 1. Marks run from 7.5 to
        // 8.25 and shift with the seat: seat 1 gives 7.75, 8, 8.25, 7.5 and then repeats, seat 2
        // starts at 8.
        for (int k = 0; k < items.size(); ++k) marks << QString::number(7.5 + 0.25 * ((seat + k) % 4));
        // Index 0 is the empty entry, so clearing from 3 on leaves seat 3 with two marks, 8.25 and
        // 7.5. It is also the one seat sent without a seal, as `seal` is true for seats 1 and 2.
        if (seat == 3)  // still typing: the later items empty
            for (int k = 3; k < marks.size(); ++k) marks[k].clear();
        page->say({{QStringLiteral("t"), QStringLiteral("mark")}, {QStringLiteral("id"), QStringLiteral("shot%1").arg(seat)},
                   {QStringLiteral("key"), panel->desk().candidate().key},
                   {QStringLiteral("marks"), QJsonArray::fromStringList(marks)}, {QStringLiteral("seal"), seat < 3}});
        pages.push_back(std::move(page));
    }
    QCoreApplication::processEvents();
    save(window, out.filePath(QStringLiteral("tablets-entry.png")));
    kelvor::Prompt::answerDialog([&out](QDialog* codes) {
        codes->adjustSize();
        save(*codes, out.filePath(QStringLiteral("tablets-pairing.png")));
        codes->accept();
    });
    panel->showPairingCodes();
    // Ends the tablet service before the window is used for other pictures.
    panel->switchOn(false);
}

// Returns 2 for a wrong number of arguments, 1 when the database can't be opened, and otherwise 0,
// even if single pictures failed.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kelvor::setUpChineseUi(app);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "用法：take-screenshots <数据库目录> <图片目录>\n");
        return 2;
    }
    const QString folder = args[1];
    const QDir out(args[2]);
    // Saving a picture doesn't create folders, so the output folder has to exist before the first
    // one.
    QDir().mkpath(out.path());
    kelvor::Prompt::startScript();  // a message box must never wait for a person here

    // Declared ahead of the context and the window, which work on *db, so that it is destroyed
    // after them.
    std::unique_ptr<kelvor::Database> db;
    try {
        // The folder's Kelvor.ini may name a database server instead of its Data.mdb.
        const kelvor::ServerLocation server = kelvor::readServerLocation(folder);
        db = server.isSet() ? kelvor::openScoreDatabase(server)
                            : kelvor::openScoreDatabase(QDir(folder).filePath(kelvor::kDatabaseFileName),
                                                        kelvor::readSecuritySettings(folder).databasePassword);
    } catch (const kelvor::DbError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    {
        // As shown while the database key is derived, then once it is open.
        kelvor::LoginDialog login;
        login.show();
        save(login, out.filePath(QStringLiteral("login-opening.png")));
        login.setDatabase(*db);
        save(login, out.filePath(QStringLiteral("login.png")));
    }

    kelvor::WorkbenchContext context(*db, kelvor::systemClock(), kelvor::programFolder(),
                                     kelvor::temporaryFolder());
    // Set before any sheet is made: writeDemoSheets() and shootOrderDraw() take both the seal and
    // the public key from it, so the codes they print match the key they are checked with.
    context.sheetSigningSeed = QByteArray(32, '\x42');  // a fixed key for the pictures
    kelvor::MainWindow window(context);
    // Fills the interview chooser. Without it the chooser below would have no second entry and the
    // structured interview would not be selected.
    window.LoadInterviewList();
    window.show();
    // The structured interview shows every part of the score-entry tab.
    if (auto* chooser = window.findChild<QComboBox*>(QStringLiteral("interviewChooser")); chooser && chooser->count() > 1)
        chooser->setCurrentIndex(1);
    for (const QSize size : {QSize(850, 620), QSize(1920, 1080)}) {
        window.resize(size);
        // A window can't become smaller than its layout allows. The widths listed for each tab
        // show which one holds it open. The pictures are taken all the same, and their names carry
        // the size that was asked for.
        if (window.size() != size)
        {
            std::fprintf(stderr, "窗口大小为 %dx%d，而不是 %dx%d\n", window.width(), window.height(), size.width(),
                         size.height());
            for (int t = 0; t < window.pages()->count(); ++t)
                std::fprintf(stderr, "  第%d页最小宽度 %d\n", t, window.pages()->widget(t)->minimumSizeHint().width());
        }
        for (int tab = 0; tab < window.pages()->count(); ++tab) {
            window.pages()->setCurrentIndex(tab);
            showSampleData(window, tab);
            save(window, out.filePath(QStringLiteral("kelvor-%1x%2-tab%3.png")
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(tab)));
        }
    }
    // These functions share one window and leave it changed, so their order matters: the judge
    // report needs the interview chosen above, and shootBalancing() turns off the footer that
    // shootResultsGrid() turned on.
    shootTablets(window, context, out);
    shootResultsGrid(window, out);
    shootJudgeReport(window, context, out);
    shootBalancing(window, context, out);
    shootJoining(window, out);
    shootRosterMapping(out);
    shootOrderDraw(context, out);
    writeDemoSheets(*db, context, out);
    // The remaining three functions open windows of their own and no longer need this one.
    window.hide();
    shootTikora(out);
    shootShow(out);
    shootVoxen(folder, out);
    // Lists the message texts that Prompt recorded, since nobody was there to read them. Dialogs
    // such as the print preview are opened on purpose and left out. The messages don't change the
    // exit code.
    for (const kelvor::Prompt::Shown& shown : kelvor::Prompt::shown())
        if (shown.kind != QStringLiteral("dialog")) std::fprintf(stderr, "提示：%s\n", qPrintable(shown.text));
    return 0;
}
