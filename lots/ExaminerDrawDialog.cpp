/*
 * Builds and runs the dialog that seats imported examiners in the interview rooms by lot. The
 * rooms are read once when the dialog is built; the list comes from a file or directly as rows. A
 * new list or another seat count passes through listOrSeatsChanged(), which throws away the
 * earlier draw, resets the seed panel and leaves it enabled only while the inputs have no problem.
 * The panel then asks for a draw, which keeps its result in drawn_ and shows it. Saving needs that
 * result, a named supervisor and, where required, consent; it then stores, previews and closes.
 */
#include "lots/ExaminerDrawDialog.h"

#include "lots/DrawForms.h"
#include "lots/DrawSeedPanel.h"
#include "roster/RosterList.h"
#include "scoring/Publication.h"
#include "store/Database.h"
#include "ui/AccessibleNames.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"
#include "ui/WorkbenchTab.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvor {

namespace {

// Bounds the spin box and also the starting value computed from the database, so the two cannot
// disagree.
constexpr int kMostSeats = 15;

// The column count follows from the headings, and fill() later uses it as the width of each row.
// The parent owns the table.
QTableWidget* table(QWidget* parent, const char* name, const QString& accessible, const QStringList& headings) {
    auto* t = new QTableWidget(0, int(headings.size()), parent);
    t->setObjectName(QLatin1String(name));
    t->setAccessibleName(accessible);
    t->setHorizontalHeaderLabels(headings);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return t;
}

// Replaces the whole content. A row shorter than the table gets empty cells, because value(c)
// returns an empty string past the end, and an empty list of rows clears the table. The table
// takes ownership of the items set here.
void fill(QTableWidget* t, const QVector<QStringList>& rows) {
    t->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < t->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(rows[r].value(c));
            item->setTextAlignment(Qt::AlignCenter);
            t->setItem(r, c, item);
        }
}

}  // namespace

// Keeps a reference to the context, which therefore has to outlive the dialog. rooms_ is filled in
// the initializer list and not read again, so rooms assigned while the dialog is open are not
// picked up.
ExaminerDrawDialog::ExaminerDrawDialog(WorkbenchContext& context, QWidget* parent)
    : QDialog(parent), context_(context), rooms_(examinerRooms(context.db, context.currentCode)) {
    setObjectName(QStringLiteral("examinerDrawDialog"));
    setWindowTitle(QStringLiteral("考官抽签"));
    QStringList roomLines;
    for (const ExaminerRoom& r : rooms_)
        roomLines << QStringLiteral("%1：%2（%3）").arg(r.room, r.posts.join(QStringLiteral("、")),
                                                     r.units.isEmpty() ? QStringLiteral("未填报考单位")
                                                                       : r.units.join(QStringLiteral("、")));
    roomsText_ = new QLabel(rooms_.isEmpty() ? QStringLiteral("考生还没有分配考场，请先“分配考场”。")
                                             : QStringLiteral("各考场面试的职位（报考单位）：\n") + roomLines.join(QLatin1Char('\n')),
                            this);
    roomsText_->setObjectName(QStringLiteral("examinerRooms"));
    roomsText_->setWordWrap(true);
    auto* importButton = new QPushButton(QStringLiteral("导入考官名单…"), this);
    importButton->setObjectName(QStringLiteral("importExaminersButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise; without this, pressing
    // Enter in a field could open the file chooser.
    importButton->setAutoDefault(false);
    seats_ = new QSpinBox(this);
    seats_->setObjectName(QStringLiteral("seatsPerRoom"));
    seats_->setRange(1, kMostSeats);
    // Suggests the seat count from judges already on the roster. Counting distinct 序号 gives seats
    // per room where numbering restarts in each room: 1, 2, 3 and again 1, 2, 3 count as 3, not 6.
    // With no judges the count is 0 and the clamp raises it to 1.
    const QVariant judges = context.db.scalar(
        QStringLiteral("select count(distinct 序号) from 评委考生 where 面试代号=? and 类别='评委'"), {context.currentCode});
    seats_->setValue(std::clamp(judges.toInt(), 1, kMostSeats));
    examinerTable_ = table(this, "examinerTable", QStringLiteral("考官名单"),
                           {QStringLiteral("姓名"), QStringLiteral("单位"), QStringLiteral("回避（职位或单位）")});
    drawPanel_ = new DrawSeedPanel(this);
    problems_ = new QLabel(this);
    problems_->setObjectName(QStringLiteral("examinerProblems"));
    problems_->setStyleSheet(QStringLiteral("color: #b00020"));
    problems_->setWordWrap(true);
    placeTable_ = table(this, "placeTable", QStringLiteral("抽签结果"),
                        {QStringLiteral("考场和座位"), QStringLiteral("姓名"), QStringLiteral("单位"), QStringLiteral("备注")});
    supervisor_ = new QLineEdit(this);
    supervisor_->setObjectName(QStringLiteral("examinerSupervisor"));
    supervisor_->setMaxLength(20);
    supervisor_->setText(publicationSignerName(context_.db, kSupervisor));
    auto* buttons = new QDialogButtonBox(this);
    // ActionRole neither accepts nor closes the dialog, so save() is connected to the button
    // itself and alone decides whether to close. The close button has RejectRole and goes through
    // rejected.
    auto* saveButton = buttons->addButton(QStringLiteral("保存并打印抽签记录"), QDialogButtonBox::ActionRole);
    saveButton->setObjectName(QStringLiteral("saveExaminersButton"));
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("closeExaminersButton"));

    auto* top = new QHBoxLayout;
    top->addWidget(importButton);
    top->addWidget(captionFor(seats_, QStringLiteral("每个考场的考官人数：")));
    top->addWidget(seats_);
    top->addStretch(1);
    auto* lists = new QHBoxLayout;
    lists->addWidget(examinerTable_);
    lists->addWidget(placeTable_);
    auto* foot = new QHBoxLayout;
    foot->addWidget(captionFor(supervisor_, QStringLiteral("监督人：")));
    foot->addWidget(supervisor_);
    foot->addWidget(buttons, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(roomsText_);
    layout->addLayout(top);
    layout->addWidget(drawPanel_);
    layout->addWidget(problems_);
    layout->addLayout(lists, 1);
    layout->addLayout(foot);
    resize(960, 680);

    connect(importButton, &QPushButton::clicked, this, &ExaminerDrawDialog::importList);
    // Connected after the starting value was set, so that setValue() did not trigger it; the call
    // at the end of the constructor sets the first state instead.
    connect(seats_, &QSpinBox::valueChanged, this, &ExaminerDrawDialog::listOrSeatsChanged);
    connect(drawPanel_, &DrawSeedPanel::drawRequested, this, &ExaminerDrawDialog::draw);
    // The panel's messages share the label with the list's problems, so whichever is set last
    // replaces the other.
    connect(drawPanel_, &DrawSeedPanel::said, problems_, &QLabel::setText);
    connect(saveButton, &QPushButton::clicked, this, &ExaminerDrawDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Has to follow the creation of the panel, both tables and the problems label, since it writes
    // to them. With no examiners yet it shows the request to import a list and disables the panel.
    listOrSeatsChanged();
    nameReachableControls(this);
}

void ExaminerDrawDialog::setNextSeed(const QByteArray& seed) { drawPanel_->setNextSeed(seed); }

void ExaminerDrawDialog::importList() {
    const QString path = Prompt::openFileName(this, QStringLiteral("导入考官名单"), QString(),
                                              QStringLiteral("考官名单(*.xlsx *.xls *.csv)"));
    // The chosen path is empty when the user cancels; the list already loaded then stays.
    if (path.isEmpty()) return;
    try {
        setExaminerRows(readListFile(path));
    } catch (const DbError& e) {
        Prompt::warning(this, e.message());
    }
}

// Takes the list whole or not at all: a single problem leaves the former examiners_, the tables
// and any draw as they were.
void ExaminerDrawDialog::setExaminerRows(const QVector<QStringList>& rows) {
    QStringList problems;
    const QVector<Examiner> list = examinerList(rows, &problems);
    if (!problems.isEmpty()) {
        Prompt::warning(this, QStringLiteral("考官名单有问题，没有导入：\n") + problems.join(QLatin1Char('\n')));
        return;
    }
    // Assigned before the two calls below, because both read examiners_.
    examiners_ = list;
    showExaminers();
    listOrSeatsChanged();
}

void ExaminerDrawDialog::showExaminers() {
    QVector<QStringList> rows;
    for (const Examiner& e : examiners_) rows.push_back({e.name, e.unit, e.conflicts.join(QStringLiteral("、"))});
    fill(examinerTable_, rows);
}

// A draw holds only for the list and seat count it was made with, so any change to either drops it
// before the inputs are checked again. save() then finds drawn_ empty and refuses until a new draw
// is made.
void ExaminerDrawDialog::listOrSeatsChanged() {
    drawn_.reset();
    drawPanel_->reset();
    fill(placeTable_, {});
    const QStringList problems =
        examiners_.isEmpty() ? QStringList{QStringLiteral("请先导入考官名单（姓名、单位、回避）。")}
                             : examinerDrawProblems(examiners_, rooms_, seats_->value());
    problems_->setText(problems.join(QLatin1Char('\n')));
    // The panel is the way to ask for a draw, so disabling it keeps draw() from being requested
    // with inputs known to fail.
    drawPanel_->setEnabled(problems.isEmpty());
}

// Hands the list, rooms, seat count, seed and supervisor's digits to drawExaminers(); digits not
// given count as an empty string. An empty result means no placement was found: drawn_ stays
// empty, so nothing can be saved.
void ExaminerDrawDialog::draw() {
    drawn_ = drawExaminers(context_.currentInterview().name, examiners_, rooms_, seats_->value(), drawPanel_->seed(),
                           drawPanel_->digits().value_or(QString()));
    if (!drawn_) {
        // Only with more rooms than the up-front check covers can a placement still fail here.
        problems_->setText(QStringLiteral("按回避要求无法把考官安排到所有考场，没有抽签。请增加考官或减少每场人数。"));
        return;
    }
    QVector<QStringList> rows;
    // The remark is the first extra value of the line, or blank where the line has none.
    for (const DrawResultLine& line : drawn_->results) rows.push_back({line.place, line.entry, line.name, line.more.value(0)});
    fill(placeTable_, rows);
    drawPanel_->showDrawn();
    problems_->clear();
}

// Runs its checks from cheap to costly: a draw, then the supervisor's name, then consent. Each one
// that fails returns with the dialog open and the draw kept, so the user can correct the matter
// and save again.
void ExaminerDrawDialog::save() {
    if (!drawn_) {
        Prompt::warning(this, QStringLiteral("还没有抽签。"));
        return;
    }
    if (!supervisorNamed(this, supervisor_)) return;
    try {
        std::optional<PublishedChangeConsent> consent;
        // Stands inside the try because the question whether consent is needed is itself put to
        // the database. A false return ends the save before anything is stored.
        if (!askChangeConsent(this, context_, QStringLiteral("重新安排考官"),
                              examinerDrawNeedsConsent(context_.db, context_.currentCode), &consent))
            return;
        stored_ = storeExaminers(context_.db, context_.currentCode, *drawn_, supervisor_->text().trimmed(),
                                 changeMadeHere(context_, kExaminerDrawOperation), context_.sheetSigningSeed,
                                 consent ? &*consent : nullptr);
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("保存考官抽签结果时错误："), e);
        return;
    }
    // Shows the record that storeExaminers() returned, not the one held in drawn_, and only after
    // storing has succeeded.
    previewDrawRecord(this, context_, *stored_);
    accept();
}

}  // namespace kelvor
