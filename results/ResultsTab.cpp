/*
 * Shows the results of the current interview in a grid and starts the work done from there:
 * publishing a subject, balancing it across rooms and exporting the public list. LoadResults reads
 * the table and lays out the columns anew, while refreshResults swaps the rows under an unchanged
 * layout and puts sorting, current cell and scrolling back. Both set loading_ meanwhile, which
 * holds off layout saves, a second refresh and reloads from the display chooser. Column layouts
 * are kept in Grid.ini by interview and display; settings the file does not hold stay in
 * settingsBySection_ for as long as the tab lives.
 */
#include "results/ResultsTab.h"

#include "links/PinAttempts.h"
#include "sheets/SheetSeal.h"

#include "results/BalanceSheetDialog.h"
#include "scoring/Publication.h"
#include "scoring/SecondAveraging.h"
#include "ui/TwoPersonForm.h"

#include "store/Database.h"
#include "store/ServerChanges.h"
#include "grid/DataGrid.h"
#include "grid/GridLayoutSection.h"
#include "grid/GridLayoutStore.h"
#include "grid/GridMenu.h"
#include "results/PanelReportDialog.h"
#include "results/ResultsModel.h"
#include "results/PublicList.h"
#include "roster/Roster.h"
#include "ui/WorkbenchContext.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"
#include "ui/UiSetup.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QDir>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvor {

namespace {

// The results grid's name, which Grid.ini files already hold as their section: kept.
const QString kGridName = QStringLiteral("DBGridEh1");
// Subject, number and name stay in view while the marks scroll.
constexpr int kAutomaticFrozenColumns = 3;

// The settings Grid.ini does not hold, carried from `kept` onto `layout` by field.
void carrySettings(const GridLayout& kept, GridLayout* layout) {
    // These four belong to the grid as a whole; the loops below handle what belongs to single
    // columns.
    layout->footerShown = kept.footerShown;
    layout->frozenColumns = kept.frozenColumns;
    layout->multiLineTitles = kept.multiLineTitles;
    layout->fitToWidth = kept.fitToWidth;
    for (ColumnLayout& column : layout->columns)
        for (const ColumnLayout& old : kept.columns)
            if (old.field == column.field) {
                // Width and format are left alone, since they come from Grid.ini or the automatic
                // layout. A column without a namesake in `kept` keeps the settings it has.
                column.readOnly = old.readOnly;
                column.sumKind = old.sumKind;
                column.sumField = old.sumField;
                column.sumValue = old.sumValue;
            }
}

}  // namespace

// The display chooser is a child of typeStrip, not of this tab, yet display() reads it on every
// load, so the strip has to stay alive as long as the tab is in use.
ResultsTab::ResultsTab(WorkbenchContext& context, QWidget* parent, QFrame* typeStrip)
    : WorkbenchTab(context, parent), model_(new ResultsModel(this)), saveAfterResize_(new QTimer(this)) {
    setObjectName(QStringLiteral("resultsTab"));
    displayTypeChooser_ = new QComboBox(typeStrip);
    displayTypeChooser_->setObjectName(QStringLiteral("displayTypeChooser"));
    displayTypeChooser_->addItems({QStringLiteral("按评委打分的总分平均分显示"), QStringLiteral("按面试结构的单项分总分显示")});
    auto* strip = new QHBoxLayout(typeStrip);
    strip->setContentsMargins(2, 0, 2, 0);
    strip->addWidget(captionFor(displayTypeChooser_, QStringLiteral("显示数据类型：")));
    strip->addWidget(displayTypeChooser_, 1);

    resultsGrid_ = new DataGrid(this);
    resultsGrid_->setObjectName(kGridName);  // Grid.ini's section is named after it
    resultsGrid_->setAccessibleName(QStringLiteral("成绩表"));
    resultsGrid_->setTableModel(model_);
    resultsGrid_->verticalHeader()->setDefaultSectionSize(22);
    QFont cells = resultsGrid_->font();
    if (const QString family = songtiFamily(); !family.isEmpty()) cells.setFamily(family);
    cells.setPixelSize(13);
    resultsGrid_->setFont(cells);
    // A font set on the grid passes down to its child widgets, so the headings are given the tab's
    // font again. The frozen columns have a header of their own and need the same.
    resultsGrid_->horizontalHeader()->setFont(font());
    resultsGrid_->frozenView()->horizontalHeader()->setFont(font());
    auto* page = new QVBoxLayout(this);
    page->setSpacing(0);
    publications_ = new QLabel(this);
    publications_->setObjectName(QStringLiteral("LabelPublications"));
    publications_->setWordWrap(true);
    publications_->hide();
    page->addWidget(publications_);
    page->addWidget(resultsGrid_);
    page->addWidget(resultsGrid_->footerBar());
    QMenu* menu = BuildGridMenu(this, resultsGrid_);
    menu->addSeparator();
    QAction* judges = menu->addAction(QStringLiteral("评委评分分析"));
    judges->setObjectName(QStringLiteral("panelReportAction"));
    // The context is read when the action is triggered, so the dialog opens for the interview
    // chosen at that moment, not the one current when the menu was built.
    connect(judges, &QAction::triggered, this, [this] {
        OpenPanelReport(context_.db, context_.currentCode, context_.currentInterview().name, gridIniPath(), this);
    });
    QAction* publish = menu->addAction(QStringLiteral("发布成绩…"));
    publish->setObjectName(QStringLiteral("publishAction"));
    connect(publish, &QAction::triggered, this, &ResultsTab::PublishSubject);
    QAction* publicList = menu->addAction(QStringLiteral("导出成绩公示名单…"));
    publicList->setObjectName(QStringLiteral("publicListAction"));
    connect(publicList, &QAction::triggered, this, &ResultsTab::ExportPublicList);
    QAction* balance = menu->addAction(QStringLiteral("二次平均…"));
    balance->setObjectName(QStringLiteral("balanceAction"));
    connect(balance, &QAction::triggered, this, &ResultsTab::BalanceSubject);
    QAction* sheet = menu->addAction(QStringLiteral("二次平均系数表"));
    sheet->setObjectName(QStringLiteral("coefficientSheetAction"));
    connect(sheet, &QAction::triggered, this, [this] {
        OpenBalanceSheet(context_.db, context_.currentCode, context_.currentInterview().name, gridIniPath(), this);
    });

    saveAfterResize_->setObjectName(QStringLiteral("GridWidthsSave"));
    // Dragging a column edge reports many widths. Each report starts the 300 ms afresh, so
    // Grid.ini is written once, after the last of them.
    saveAfterResize_->setSingleShot(true);
    saveAfterResize_->setInterval(300);
    connect(saveAfterResize_, &QTimer::timeout, this, &ResultsTab::saveLayout);
    connect(resultsGrid_, &DataGrid::columnWidthChangedByUser, this, [this] {
        if (!loading_) saveAfterResize_->start();
    });
    connect(resultsGrid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &ResultsTab::resultsHeadingClicked);
    // Connected after addItems, because filling an empty chooser already changes its index and
    // would start a load from within the constructor.
    connect(displayTypeChooser_, &QComboBox::currentIndexChanged, this, &ResultsTab::displayTypeChosen);

    // Other rooms' saves on a shared database: a burst of announcements
    // becomes one read of the results.
    liveRefresh_ = new QTimer(this);
    liveRefresh_->setObjectName(QStringLiteral("LiveRefresh"));
    liveRefresh_->setSingleShot(true);
    liveRefresh_->setInterval(kLiveRefreshMs);
    connect(liveRefresh_, &QTimer::timeout, this, &ResultsTab::refreshResults);
    // Without a ServerChanges object the timer is started by resultsChangedHere, and by
    // refreshResults when it puts a read off.
    if (ServerChanges* changes = context_.serverChanges) {
        connect(changes, &ServerChanges::changed, this, [this](const QString& code, const QString&) {
            // An empty code counts as touching every interview. A running timer is not started
            // again, unlike the one for widths: a steady stream of announcements would otherwise
            // push the refresh back without end.
            if ((code.isEmpty() || code == context_.currentCode) && !liveRefresh_->isActive()) liveRefresh_->start();
        });
        // Reconnecting asks for a read whatever the interview, as changes may have gone unheard
        // while the connection was down.
        connect(changes, &ServerChanges::reconnected, liveRefresh_, qOverload<>(&QTimer::start));
    }
}

// Shares the timer with the announcements from the server, so a change made here and its echo
// within the interval lead to one read.
void ResultsTab::resultsChangedHere() {
    if (!liveRefresh_->isActive()) liveRefresh_->start();
}

// Reads the results again without disturbing the user: no prompt on a database error, and the same
// sorting, cell and scroll position afterwards.
void ResultsTab::refreshResults() {
    // Only a grid on screen is read again: entering the tab reads it anyway.
    if (!isVisible() || loading_ || context_.currentCode.isEmpty()) return;
    const QWidget* focus = QApplication::focusWidget();
    // Focus on the grid itself does not hold the refresh back; focus on any widget inside it does.
    if (focus && focus != resultsGrid_ && resultsGrid_->isAncestorOf(focus)) {  // a cell editor is open
        liveRefresh_->start();  // not under the user's typing: a little later
        return;
    }
    ResultsTable fresh;
    QStringList subjects;
    // Both reads finish before the model is touched, so an error leaves the rows on screen as they
    // were.
    try {
        fresh = loadResultsTable(context_.db, context_.currentCode, display());
        subjects = loadSubjects(context_.db, context_.currentCode);
    } catch (const DbError&) {
        return;  // the next announcement (or the reconnection) tries again
    }
    // Compares names and order of the columns. When they differ, the table just read is dropped
    // and LoadResults reads its own.
    if (fresh.fields != model_->fields()) {
        LoadResults();  // other columns (a judge added): laid out anew
        return;
    }
    // The current cell is found again by its candidate (subject and number).
    const QModelIndex current = resultsGrid_->currentIndex();
    // Subject and number are copied out now, because row numbers mean nothing once setTable has
    // replaced the rows.
    const QVariant subject = current.isValid() ? model_->row(current.row()).value(0) : QVariant();
    const QVariant number = current.isValid() ? model_->row(current.row()).value(1) : QVariant();
    const int scrolledTo = resultsGrid_->verticalScrollBar()->value();
    // Also noted before setTable, which delivers the rows in subject and loading order and not in
    // the order the user had clicked.
    const int sortedColumn = model_->sortedColumn();
    const bool descending = model_->sortedDescending();
    loading_ = true;
    model_->setTable(std::move(fresh), std::move(subjects));
    showPublications();
    if (sortedColumn >= 0) model_->sortBy(sortedColumn, descending);
    // The search follows sortBy, since sorting moves the rows. Of the old index just its validity
    // and its column are still used; the column holds because the fields are equal. A candidate no
    // longer in the table is simply not selected again.
    for (int r = 0; current.isValid() && r < model_->rowCount(); ++r)
        if (model_->row(r).value(0) == subject && model_->row(r).value(1) == number) {
            resultsGrid_->setCurrentIndex(model_->index(r, current.column()));
            break;
        }
    // Comes last, because setting the current cell can scroll the view by itself.
    resultsGrid_->verticalScrollBar()->setValue(scrolledTo);
    loading_ = false;
}

// The chooser's items must stay in the order of the ResultsDisplay values. With nothing chosen the
// index is -1, which is raised to 0, the judges' totals.
ResultsDisplay ResultsTab::display() const { return ResultsDisplay(std::max(0, displayTypeChooser_->currentIndex())); }

// The two displays have different columns, so each has its own section for an interview.
QString ResultsTab::CurrentLayoutSection() const {
    return display() == ResultsDisplay::StructureItems ? structureLayoutSection(context_.currentCode)
                                                       : judgeLayoutSection(context_.currentCode);
}

void ResultsTab::enterTab() { LoadResults(); }

QString ResultsTab::gridIniPath() const { return QDir(context_.programFolder).filePath(kGridIniFileName); }

QTableView* ResultsTab::grid() const { return resultsGrid_; }

// Remembers the full layout of the section on screen, from which ApplyGridLayout takes on the next
// load what Grid.ini does not hold. A width save still waiting is dropped.
void ResultsTab::layoutApplied() {
    saveAfterResize_->stop();
    settingsBySection_[CurrentLayoutSection()] = resultsGrid_->gridLayout();
}

void ResultsTab::restoreDefaultLayout() {
    // The section goes, and the grid shows the automatic layout at once;
    // that layout is stored again only by the next load.
    saveAfterResize_->stop();
    // The timer has to be stopped before this: a save still due would write the section straight
    // back.
    GridLayoutOwner::restoreDefaultLayout();
    // Otherwise ApplyGridLayout would carry the remembered settings onto the automatic layout.
    settingsBySection_.remove(CurrentLayoutSection());
    loading_ = true;
    resultsGrid_->resetColumns();
    ApplyGridLayout(20, false);
    loading_ = false;
}

void ResultsTab::displayTypeChosen(int) {
    if (!loading_) LoadResults();
}

// Reads everything for the chosen display and lays the grid out from scratch. loading_ stays set
// while a prompt is open, so a refresh timer that fires behind it does nothing.
void ResultsTab::LoadResults() {
    loading_ = true;
    try {
        if (display() == ResultsDisplay::StructureItems &&
            context_.db.scalar(QStringLiteral("select count(*) from 结构字段 where 面试代号=?"), {context_.currentCode})
                    .toInt() == 0) {
            resultsGrid_->setFocus();
            Prompt::information(this, QStringLiteral("当前选定的面试没有输入面试结构内容，为非结构化面试，只能按评委总分统计打印！"));
            // The chooser goes back to the judges' totals in silence, and the display() calls that
            // follow already answer with the new choice.
            const QSignalBlocker block(displayTypeChooser_);
            displayTypeChooser_->setCurrentIndex(0);
        }
        model_->setTable(loadResultsTable(context_.db, context_.currentCode, display()),
                         loadSubjects(context_.db, context_.currentCode));
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        // A table without columns also keeps the stored layout intact, because saveLayout writes
        // nothing when there are none.
        model_->setTable({}, {});
    }
    showPublications();
    // Needs the new columns in the model, and must precede ApplyGridLayout, which starts from the
    // layout the grid then reports.
    resultsGrid_->resetColumns();
    ApplyGridLayout(20);
    loading_ = false;
}

// Lists the published subjects in one line, and is empty when there are none or the database
// fails: the notice is an extra and must not stop a load.
QString ResultsTab::publicationText() const {
    QStringList parts;
    try {
        for (const QString& subject : loadSubjects(context_.db, context_.currentCode))
            if (const std::optional<Publication> p = publicationOf(context_.db, context_.currentCode, subject))
                parts << QStringLiteral("%1（%2发布，主考官%3、监督员%4）").arg(subject, p->time, p->chiefExaminer, p->supervisor);
    } catch (const DbError&) {
        return QString();
    }
    return parts.isEmpty() ? QString() : QStringLiteral("成绩已发布：") + parts.join(QStringLiteral("；"));
}

// One line for each stored balance, joined by line breaks; a database error gives no text here
// either.
QString ResultsTab::balanceText() const {
    QStringList parts;
    try {
        for (const SubjectBalance& balance : storedBalances(context_.db, context_.currentCode))
            parts << QStringLiteral("二次平均（%1）：%2").arg(balance.subject, balance.text());
    } catch (const DbError&) {
        return QString();
    }
    return parts.join(QLatin1Char('\n'));
}

// Sets the label and the grid's printTitle property from the same text. Without an interview or
// anything to report both become empty, so no notice lingers from the interview shown before.
void ResultsTab::showPublications() {
    QStringList lines;
    if (!context_.currentCode.isEmpty())
        for (const QString& line : {publicationText(), balanceText()})
            if (!line.isEmpty()) lines << line;
    const QString text = lines.join(QLatin1Char('\n'));
    publications_->setText(text);
    publications_->setVisible(!text.isEmpty());
    resultsGrid_->setProperty("printTitle", text);
}

// Publishes the subject of the row that holds the current cell. The checks run first, so that
// nobody is asked for a PIN when the subject is already published or a signer is not set up.
void ResultsTab::PublishSubject() {
    const QModelIndex current = resultsGrid_->currentIndex();
    const QString subject = current.isValid() ? model_->row(current.row()).value(0).toString() : QString();
    if (subject.isEmpty()) {
        Prompt::information(this, QStringLiteral("请先在成绩表中选中要发布的科目的一位考生。"));
        return;
    }
    QString chief, supervisor;
    try {
        if (const std::optional<Publication> p = publicationOf(context_.db, context_.currentCode, subject)) {
            Prompt::information(this, QStringLiteral("科目“%1”的成绩已于%2发布。").arg(subject, p->time));
            return;
        }
        chief = publicationSignerName(context_.db, kChiefExaminer);
        supervisor = publicationSignerName(context_.db, kSupervisor);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        return;
    }
    if (chief.isEmpty() || supervisor.isEmpty()) {
        Prompt::warning(this, QStringLiteral("请先在“设定面试结构”页设置主考官和监督员的PIN。"));
        return;
    }
    const std::optional<TwoPersonAnswer> pins =
        askBothPins(this, QStringLiteral("发布成绩（科目：%1）").arg(subject), chief, supervisor);
    // No answer means the form was given up, and publishSubject is not called.
    if (!pins) return;
    Publication published;
    try {
        published = PinAttempts(context_.programFolder).run(context_.clock.now(), [&] {
            // The signature is passed as a function: publishSubject supplies the text and is not
            // handed the seed. In the time format hh without an am/pm mark counts 24 hours, and
            // the leading zeros make the texts sort in order of time.
            return publishSubject(context_.db, context_.currentCode, subject, pins->chiefPin, pins->supervisorPin,
                                  context_.clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                  [this](const QByteArray& text) { return signWithSiteKey(text, context_.sheetSigningSeed); });
        });
    } catch (const DbError& e) {
        Prompt::warning(this, e.message());
        return;
    }
    // Brings the label and the print title up to date; the rows are not read again.
    showPublications();
    Prompt::information(this, QStringLiteral("科目“%1”的成绩已发布（%2，主考官%3、监督员%4）。发布后的成绩再要修改，须两人的PIN和理由。")
                                  .arg(subject, published.time, published.chiefExaminer, published.supervisor));
}

// Balances the subject of the current row across its rooms. The plan comes first and supplies the
// figures for up to two questions; balanceSubject is called after they are answered.
void ResultsTab::BalanceSubject() {
    const QModelIndex current = resultsGrid_->currentIndex();
    const QString subject = current.isValid() ? model_->row(current.row()).value(0).toString() : QString();
    if (subject.isEmpty()) {
        Prompt::information(this, QStringLiteral("请先在成绩表中选中要进行二次平均的科目的一位考生。"));
        return;
    }
    BalancingPlan plan;
    try {
        plan = planBalancing(context_.db, context_.currentCode, subject);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        return;
    }
    if (!plan.balancingOn) {
        Prompt::information(this, QStringLiteral("这场面试没有打开“二次平均”。请先在“设定面试结构”页勾选“按考场二次平均”。"));
        return;
    }
    // Answering no here ends the whole operation, whereas a no to the question about small rooms
    // lets it go on without them.
    if (plan.withoutResult > 0 &&
        !Prompt::question(this, QStringLiteral("科目“%1”还有%2位考生没有面试成绩（缺考或还没有录入），他们不参加平均。是否现在进行二次平均？")
                                    .arg(subject, QString::number(plan.withoutResult))))
        return;
    // Names the small rooms that take part after all. It stays empty when the user declines, and
    // also when no room is small.
    QStringList kept;
    if (!plan.smallRooms.isEmpty()) {
        QStringList named;
        // smallRooms holds names alone, so the head counts for the question are looked up in the
        // plan's balance.
        for (const RoomBalance& room : plan.balance.rooms)
            if (plan.smallRooms.contains(room.room)) named << QStringLiteral("%1（%2人）").arg(room.room, QString::number(room.count));
        if (Prompt::question(this, QStringLiteral("以下考场有成绩的考生少于%1人：%2。\n人数太少的考场平均成绩不稳定。"
                                                  "是否让这些考场也参加二次平均？\n选“否”，这些考场不参加平衡，成绩保持原样。")
                                       .arg(QString::number(plan.minRoomSize), named.join(QStringLiteral("、")))))
            kept = plan.smallRooms;
    }
    SubjectBalance balance;
    try {
        balance = balanceSubject(context_.db, changeHere(QStringLiteral("二次平均")), context_.currentCode, subject, kept);
    } catch (const DbError& e) {
        Prompt::warning(this, e.message());
        return;
    }
    // Balancing changes marks and ranks, so the table is read anew before the result is announced.
    LoadResults();
    Prompt::information(this, QStringLiteral("科目“%1”已按考场二次平均：%2").arg(subject, balance.text()));
}

// Exports the figures of the display now chosen, so the same interview gives different lists for
// judges' totals and structure items.
void ResultsTab::ExportPublicList() {
    const QVector<PublicListPost> posts = publicList(context_.db, context_.currentCode, display());
    if (posts.isEmpty()) {
        Prompt::warning(this, QStringLiteral("当前面试还没有考生成绩。"));
        return;
    }
    // Unpublished subjects do not forbid the export; they are named in a question and the user
    // decides.
    QStringList unpublished;
    for (const PublicListPost& post : posts)
        if (!publicationOf(context_.db, context_.currentCode, post.subject)) unpublished << post.subject;
    if (!unpublished.isEmpty() &&
        !Prompt::question(this, QStringLiteral("以下科目的成绩还没有发布：%1。仍然导出公示名单吗？")
                                    .arg(unpublished.join(QStringLiteral("、")))))
        return;
    const QString name = context_.currentInterview().name;
    QString path = Prompt::saveFileName(this, QStringLiteral("导出成绩公示名单"), name + QStringLiteral("成绩公示名单"),
                                        QStringLiteral("Excel文件 (*.xlsx);;PDF文件 (*.pdf)"));
    if (path.isEmpty()) return;
    // The ending of the name decides the format, in capitals or not, and not the filter picked in
    // the dialog. Any other ending has .xlsx added: "list" becomes "list.xlsx" and "list.xls"
    // becomes "list.xls.xlsx".
    const bool pdf = path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
    if (!pdf && !path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) path += QStringLiteral(".xlsx");
    try {
        if (pdf) {
            // writeSheetPdf reports failure by its return value; turning that into a DbError lets
            // both formats share the one handler below.
            if (!writeSheetPdf(publicListJob(name, posts), path))
                throw DbError(QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(path), DbError::Kind::Refused);
        } else {
            writePublicListWorkbook(path, posts);
        }
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("导出公示名单时错误："), e);
        return;
    }
    Prompt::information(this, QStringLiteral("成功导出成绩公示名单：") + QDir::toNativeSeparators(path));
}

// Lays the columns out from Grid.ini when the section exists, and otherwise measures them, adding
// `margin` to each width. `store` tells whether a measured layout is written to the file. Returns
// false when there is neither a section nor a column.
bool ResultsTab::ApplyGridLayout(int margin, bool store) {
    const QString section = CurrentLayoutSection();
    const QString ini = QDir(context_.programFolder).filePath(kGridIniFileName);
    const bool stored = GridLayoutSection(context_.programFolder, false, section);
    if (!stored && model_->columnCount() == 0) return false;
    GridLayout layout = resultsGrid_->gridLayout();
    if (stored) {
        // Caps wide columns before the layout is handed to ReadGridLayout: 180 becomes 100, while
        // 179 stays.
        for (ColumnLayout& column : layout.columns)
            if (column.width >= 180) column.width = 100;
        layout = ReadGridLayout(ini, kGridName, section, layout);
    } else {
        const QFontMetrics cellMetrics(resultsGrid_->font());
        const QFontMetrics titleMetrics(resultsGrid_->horizontalHeader()->font());
        const int columns = model_->columnCount();
        for (ColumnLayout& column : layout.columns) {
            // The position in the loaded table, whatever the order of layout.columns; the rules
            // below count by it.
            const int i = int(model_->fields().indexOf(column.field));
            // 备注 stays in the grid (and in exports), 0 wide.
            if (column.field == QStringLiteral("备注")) {
                column.width = 0;
                continue;
            }
            // Marks show two decimals; the two rank columns, the room and the
            // admission number keep their plain text.
            const int fromEnd = columns - i;  // 备注 1, 准考证号 2, 考场 4, 总排名 5, 面试排名 7
            // Counting from the end suits both displays, which end in the same eight columns. With
            // three judges there are 17 columns: 面试排名 at 10 gives 7 and 总排名 at 12 gives 5.
            // Subject, number and name are left out by i > 2, the written mark at 3 is not.
            if (i > 2 && fromEnd != 7 && fromEnd != 5 && fromEnd != 4 && fromEnd != 2)
                column.format = QStringLiteral("0.00");
            // Set before the text is measured, so that the width allows for the two decimals.
            model_->setFormat(i, column.format);
            const int text = model_->rowCount() > 0 ? cellMetrics.horizontalAdvance(model_->displayText(0, i)) : 0;
            // Judged by the first row and the title, not by all rows: a text of 40 under a title
            // of 60 with a margin of 20 gives 80. Without rows the title alone counts.
            column.width = margin + std::max(text, titleMetrics.horizontalAdvance(column.title));
        }
    }
    // Frozen columns on every load (not only the automatic one), unless the
    // table-settings dialog set another count for this section.
    layout.frozenColumns = kAutomaticFrozenColumns;
    // Has to follow the line above, because the remembered settings include a frozen column count
    // that replaces the automatic one.
    if (const auto kept = settingsBySection_.constFind(section); kept != settingsBySection_.constEnd())
        carrySettings(*kept, &layout);
    resultsGrid_->applyGridLayout(layout);
    // saveLayout takes the layout from the grid, so it must already be applied. From then on the
    // section exists and later loads read it instead of measuring.
    if (!stored && store) saveLayout();
    return true;
}

// Writes the grid's present layout to the section of the chosen display. With no interview there
// is no section to name, and with no columns, as after a failed load, an empty layout would
// replace a good one.
void ResultsTab::saveLayout() {
    if (context_.currentCode.isEmpty() || model_->columnCount() == 0) return;
    SaveGridLayout(QDir(context_.programFolder).filePath(kGridIniFileName), kGridName, CurrentLayoutSection(),
                   resultsGrid_->gridLayout(), true);
}

void ResultsTab::resultsHeadingClicked(int column) {
    // The first click after a load sorts descending; every further click reverses.
    const bool descending = !(model_->sortedColumn() >= 0 && model_->sortedDescending());
    // The direction does not depend on which column was clicked: after a descending sort, a click
    // on another heading sorts that one ascending. Subjects stay together throughout, as the model
    // compares them first.
    model_->sortBy(column, descending);
}

}  // namespace kelvor
