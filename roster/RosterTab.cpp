/*
 * Lets the user list, add, edit, delete, import and export the judges and candidates of the
 * current interview, and opens the dialogs for rooms and draws. The kind chooser decides which
 * rows are loaded into rows_, and grid row r always stands for rows_[r]. Selecting a row fills the
 * edit boxes, and the actions take the record from rows_ and pass it to the roster rules, which
 * refuse by throwing DbError. After a change the subjects and the grid are loaded again from the
 * database. Signals are blocked wherever code fills a control, so that the slots do not set each
 * other off.
 */
#include "roster/RosterTab.h"
#include "ui/TwoPersonForm.h"
#include "scoring/Publication.h"
#include "links/PinAttempts.h"

#include "exchange/BackupStep.h"
#include "store/Database.h"
#include "exchange/CandidateWorkbook.h"
#include "exchange/InterviewExchange.h"
#include "files/Workbook.h"
#include "grid/GridLayoutSection.h"
#include "ui/WorkbenchContext.h"
#include "ui/FormLayout.h"
#include "ui/ProgressWindow.h"
#include "ui/Prompt.h"
#include "roster/RecruitmentList.h"
#include "roster/RosterMappingDialog.h"
#include "lots/OrderDrawDialog.h"
#include "lots/RoomAssignmentDialog.h"
#include "lots/ExaminerDrawDialog.h"
#include "links/IniFile.h"
#include "links/Settings.h"
#include "store/Limits.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>

namespace kelvor {

namespace {

// The order must match the heading labels in the constructor and the cell list in openGrid.
// AdmissionColumn to IdNumberColumn must stay next to each other, because showColumnsForKind hides
// them as a range.
enum Column {
    SubjectColumn = 0,
    NumberColumn,
    NameColumn,
    WrittenColumn,
    RoomColumn,
    AdmissionColumn,
    SexColumn,
    UnitColumn,
    PostCodeColumn,
    IdNumberColumn,
    ColumnCount
};

QPushButton* button(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

RosterTab::RosterTab(WorkbenchContext& context, QWidget* parent) : WorkbenchTab(context, parent) {
    setObjectName(QStringLiteral("rosterTab"));
    auto* page = new QHBoxLayout(this);
    auto* panel = new QWidget(this);
    panel->setFixedWidth(300);
    auto* form = new QGridLayout(panel);
    form->setContentsMargins(0, 0, 0, 0);

    kindChooser_ = new QComboBox(panel);
    kindChooser_->setObjectName(QStringLiteral("kindChooser"));
    // Judges come first, and enterTab relies on this by selecting index 0. The texts are the kinds
    // themselves, which kind() passes on unchanged.
    kindChooser_->addItems({kJudgeKind, kCandidateKind});
    subjectChooser_ = new QComboBox(panel);
    subjectChooser_->setObjectName(QStringLiteral("rosterSubject"));
    subjectChooser_->setEditable(true);
    subjectChooser_->lineEdit()->setMaxLength(20);
    // Pressing Enter in the box must not add the typed text to the list, which holds only subjects
    // loaded from the database.
    subjectChooser_->setInsertPolicy(QComboBox::NoInsert);
    batchCount_ = new QSpinBox(panel);
    batchCount_->setObjectName(QStringLiteral("batchCount"));
    batchCount_->setRange(1, 1000);
    batchAddButton_ = button(panel, QStringLiteral("batchAddButton"), QStringLiteral("成批增加数据"));
    recordNumber_ = new QLineEdit(panel);
    recordNumber_->setObjectName(QStringLiteral("recordNumber"));
    recordNumber_->setReadOnly(true);
    candidateNumber_ = new QSpinBox(panel);
    candidateNumber_->setObjectName(QStringLiteral("candidateNumber"));
    candidateNumber_->setRange(1, 1000);
    personName_ = new QLineEdit(panel);
    personName_->setObjectName(QStringLiteral("personName"));
    personName_->setMaxLength(20);
    writtenMark_ = new QLineEdit(panel);
    writtenMark_->setObjectName(QStringLiteral("rosterWrittenMark"));
    installMarkKeyFilter(writtenMark_);
    editRoom_ = new QLineEdit(panel);
    editRoom_->setObjectName(QStringLiteral("EditRoom"));
    editRoom_->setMaxLength(kRoomNameLength);
    saveRecordButton_ = button(panel, QStringLiteral("saveRecordButton"), QStringLiteral("修改记录"));
    deleteRecordButton_ = button(panel, QStringLiteral("deleteRecordButton"), QStringLiteral("删除记录"));
    exportCandidatesButton_ = button(panel, QStringLiteral("exportCandidatesButton"), QStringLiteral("导出考生数据"));
    importCandidatesButton_ = button(panel, QStringLiteral("importCandidatesButton"), QStringLiteral("导入考生数据"));
    assignRoomsButton_ = button(panel, QStringLiteral("assignRoomsButton"), QStringLiteral("分配考场…"));
    drawOrderButton_ = button(panel, QStringLiteral("drawOrderButton"), QStringLiteral("抽签定序…"));
    drawExaminersButton_ = button(panel, QStringLiteral("drawExaminersButton"), QStringLiteral("考官抽签…"));

    int row = 0;
    // Puts a caption and its field on the next grid row. It shares `row` with the direct addWidget
    // and addLayout calls, so the order of the calls is the order on screen.
    auto add = [&](QWidget* field, const QString& caption) {
        form->addWidget(captionFor(field, caption), row, 0);
        form->addWidget(field, row++, 1);
    };
    add(kindChooser_, QStringLiteral("数据类别："));
    add(subjectChooser_, QStringLiteral("考试科目："));
    add(batchCount_, QStringLiteral("增加人员总数："));
    form->addWidget(batchAddButton_, row++, 1);
    form->setRowMinimumHeight(row++, 12);
    add(recordNumber_, QStringLiteral("系统自动编号："));
    add(candidateNumber_, QStringLiteral("考生序号："));
    add(personName_, QStringLiteral("考生姓名："));
    add(writtenMark_, QStringLiteral("笔试得分："));
    add(editRoom_, QStringLiteral("考场："));
    auto* edits = new QHBoxLayout;
    edits->addWidget(saveRecordButton_);
    edits->addWidget(deleteRecordButton_);
    form->addLayout(edits, row++, 0, 1, 2);
    form->setRowMinimumHeight(row++, 12);
    auto* workbook = new QHBoxLayout;
    workbook->addWidget(exportCandidatesButton_);
    workbook->addWidget(importCandidatesButton_);
    form->addLayout(workbook, row++, 0, 1, 2);
    auto* morning = new QHBoxLayout;
    morning->addWidget(assignRoomsButton_);
    morning->addWidget(drawOrderButton_);
    morning->addWidget(drawExaminersButton_);
    form->addLayout(morning, row++, 0, 1, 2);
    // The empty row after the last one takes the spare height and keeps the controls together at
    // the top.
    form->setRowStretch(row, 1);
    page->addWidget(panel);

    rosterGrid_ = new QTableWidget(0, ColumnCount, this);
    rosterGrid_->setObjectName(QStringLiteral("rosterGrid"));
    rosterGrid_->setAccessibleName(QStringLiteral("评委和考生名单"));
    rosterGrid_->setHorizontalHeaderLabels({QStringLiteral("考试科目"), QStringLiteral("序号"), QStringLiteral("姓名"),
                                         QStringLiteral("笔试得分"), QStringLiteral("考场"), QStringLiteral("准考证号"),
                                         QStringLiteral("性别"), QStringLiteral("报考单位"), QStringLiteral("职位代码"),
                                         QStringLiteral("身份证号")});
    rosterGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rosterGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    rosterGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    rosterGrid_->verticalHeader()->hide();
    rosterGrid_->horizontalHeader()->setSectionsClickable(true);
    rosterGrid_->horizontalHeader()->setHighlightSections(false);
    page->addWidget(rosterGrid_, 1);

    // The slots are connected after the controls are filled and ranged, so none of them runs while
    // the tab is still being built.
    connect(kindChooser_, &QComboBox::currentIndexChanged, this, &RosterTab::kindChosen);
    connect(subjectChooser_, &QComboBox::currentTextChanged, this, &RosterTab::UpdateBatchAddState);
    connect(subjectChooser_->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { subjectChooser_->setEditText(subjectChooser_->currentText().trimmed()); });
    connect(batchAddButton_, &QPushButton::clicked, this, &RosterTab::addInBatch);
    connect(saveRecordButton_, &QPushButton::clicked, this, &RosterTab::saveRecord);
    connect(personName_, &QLineEdit::returnPressed, this, &RosterTab::saveRecord);
    connect(writtenMark_, &QLineEdit::returnPressed, this, &RosterTab::saveRecord);
    connect(editRoom_, &QLineEdit::returnPressed, this, &RosterTab::saveRecord);
    connect(deleteRecordButton_, &QPushButton::clicked, this, &RosterTab::deleteChosenRecord);
    connect(exportCandidatesButton_, &QPushButton::clicked, this, &RosterTab::ExportCandidateWorkbook);
    connect(importCandidatesButton_, &QPushButton::clicked, this, &RosterTab::ImportCandidateWorkbook);
    connect(drawOrderButton_, &QPushButton::clicked, this, &RosterTab::drawOrder);
    connect(assignRoomsButton_, &QPushButton::clicked, this, &RosterTab::assignRooms);
    connect(drawExaminersButton_, &QPushButton::clicked, this, &RosterTab::drawExaminers);
    connect(rosterGrid_, &QTableWidget::currentCellChanged, this, &RosterTab::rosterRowChosen);
    connect(candidateNumber_, &QSpinBox::valueChanged, this, &RosterTab::candidateNumberChanged);
    connect(rosterGrid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &RosterTab::rosterHeadingClicked);
}

QString RosterTab::kind() const { return kindChooser_->currentText(); }

// Resets the tab to the judges. The chooser's signal is blocked because index 0 may already be
// current, in which case kindChosen would not run; its judge branch is therefore carried out here
// directly.
void RosterTab::enterTab() {
    {
        const QSignalBlocker block(kindChooser_);
        kindChooser_->setCurrentIndex(0);
    }
    subjectChooser_->clear();
    subjectChooser_->setEnabled(false);
    writtenMark_->setEnabled(false);
    editRoom_->setEnabled(false);
    showColumnsForKind();
    openGrid();
    UpdateBatchAddState();
}

// Judges show only number and name; the other columns, and the workbook export and import, apply
// to candidates alone.
void RosterTab::showColumnsForKind() {
    const bool show = candidates();
    rosterGrid_->setColumnHidden(SubjectColumn, !show);
    rosterGrid_->setColumnHidden(WrittenColumn, !show);
    rosterGrid_->setColumnHidden(RoomColumn, !show);
    for (int c = AdmissionColumn; c <= IdNumberColumn; ++c) rosterGrid_->setColumnHidden(c, !show);
    rosterGrid_->setColumnWidth(RoomColumn, 90);
    rosterGrid_->setColumnWidth(NumberColumn, 70);
    rosterGrid_->setColumnWidth(NameColumn, 160);
    rosterGrid_->setColumnWidth(SubjectColumn, 160 + 50);
    rosterGrid_->setColumnWidth(WrittenColumn, 90);
    exportCandidatesButton_->setEnabled(show);
    importCandidatesButton_->setEnabled(show);
}

// For candidates the subjects are loaded before the first one is chosen, since LoadSubjectList
// without an argument leaves none selected. openGrid comes last and, when there are rows, replaces
// the subject with that of the selected row.
void RosterTab::kindChosen() {
    if (candidates()) {
        LoadSubjectList();
        if (subjectChooser_->count() > 0) subjectChooser_->setCurrentIndex(0);
        subjectChooser_->setEnabled(true);
        writtenMark_->setEnabled(true);
        editRoom_->setEnabled(true);
    } else {
        subjectChooser_->setEnabled(false);
        writtenMark_->setEnabled(false);
        editRoom_->setEnabled(false);
    }
    showColumnsForKind();
    UpdateBatchAddState();
    openGrid();
}

// Refills the subject box and selects `subject` if it still exists. A subject whose last candidate
// is gone is no longer in the list, so the box ends up empty. After a database error the list is
// empty too.
void RosterTab::LoadSubjectList(const QString& subject) {
    QStringList subjects;
    try {
        subjects = loadSubjects(context_.db, context_.currentCode);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
    // With the signal blocked the batch controls are not updated from here; callers follow with
    // UpdateBatchAddState or with openGrid, which reaches it through the selected row.
    const QSignalBlocker block(subjectChooser_);
    subjectChooser_->clear();
    subjectChooser_->addItems(subjects);
    subjectChooser_->setCurrentIndex(subject.isEmpty() ? -1 : int(subjects.indexOf(subject)));
    if (subjectChooser_->currentIndex() < 0) subjectChooser_->setEditText(QString());
}

// After an error `available` stays false, so a batch cannot be started on an unknown state.
void RosterTab::UpdateBatchAddState() {
    bool available = false;
    try {
        available = batchAddAvailable(context_.db, context_.currentCode, kind(), subjectChooser_->currentText().trimmed());
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
    batchCount_->setEnabled(available);
    batchAddButton_->setEnabled(available);
}

// Reloads rows_ and the grid together and selects the row whose record is `selectRecord`, or the
// first row if there is no match.
void RosterTab::openGrid(const QString& selectRecord) {
    try {
        rows_ = loadRoster(context_.db, context_.currentCode, kind(), sort_, descending_);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        rows_.clear();
    }
    {
        // Changing the row count or the current cell would call rosterRowChosen on a half-filled
        // grid. It is blocked here and called once at the end.
        const QSignalBlocker block(rosterGrid_);
        rosterGrid_->setRowCount(int(rows_.size()));
        int current = rows_.isEmpty() ? -1 : 0;
        for (int r = 0; r < rows_.size(); ++r) {
            const RosterRow& p = rows_[r];
            // Only the masked ID number reaches the grid; the full one stays in rows_.
            const QStringList cells{p.subject, QString::number(p.number), p.name, p.written, p.room,
                                    p.admission, p.sex, p.unit, p.postCode, maskedIdNumber(p.idNumber)};
            for (int c = 0; c < ColumnCount; ++c) {
                auto* cell = new QTableWidgetItem(cells[c]);
                if (c != NameColumn) cell->setTextAlignment(Qt::AlignCenter);
                rosterGrid_->setItem(r, c, cell);
            }
            if (p.record == selectRecord) current = r;
        }
        if (current >= 0) rosterGrid_->setCurrentCell(current, NumberColumn);
    }
    // Called for an empty list as well, so that the edit boxes are cleared and the buttons
    // disabled.
    rosterRowChosen();
}

void RosterTab::rosterRowChosen() {
    // While addInBatch is running, rows_ does not yet match the database, so the edit boxes are
    // left alone.
    if (batchRunning_) return;
    const int row = rosterGrid_->currentRow();
    // Setting the number below would otherwise reach candidateNumberChanged, which moves the grid
    // selection.
    const QSignalBlocker blockNumber(candidateNumber_);
    // No row is chosen or the list is empty: the boxes get neutral values, and saving and deleting
    // are switched off until a row is selected.
    if (row < 0 || row >= rows_.size()) {
        candidateNumber_->setValue(1);
        personName_->clear();
        writtenMark_->setText(QStringLiteral("0"));
        editRoom_->clear();
        recordNumber_->clear();
        saveRecordButton_->setEnabled(false);
        deleteRecordButton_->setEnabled(false);
        return;
    }
    const RosterRow& p = rows_[row];
    recordNumber_->setText(p.record);
    candidateNumber_->setValue(p.number);
    if (candidates()) {
        // Blocked because the explicit call at the end refreshes the batch controls once, after
        // all the boxes are filled.
        const QSignalBlocker blockSubject(subjectChooser_);
        subjectChooser_->setEditText(p.subject);
    }
    personName_->setText(p.name);
    writtenMark_->setText(p.written);
    editRoom_->setText(p.room);
    saveRecordButton_->setEnabled(true);
    deleteRecordButton_->setEnabled(true);
    UpdateBatchAddState();  // the subject box now shows the row's subject
}

// Lets the number box work as a search: a number that exists selects its row, which then fills the
// form. A number nobody has stays in the box as the new number for saveRecord.
void RosterTab::candidateNumberChanged(int number) {
    // Only a change made in the box itself may move the selection, not a value set by other code
    // while the focus is elsewhere.
    if (!candidateNumber_->hasFocus()) return;
    // Numbers repeat between subjects, so a candidate is matched by number and subject together;
    // judges are matched with an empty subject.
    const QString subject = candidates() ? subjectChooser_->currentText() : QString();
    for (int r = 0; r < rows_.size(); ++r)
        if (rows_[r].number == number && rows_[r].subject == subject) {
            const QSignalBlocker block(candidateNumber_);
            rosterGrid_->setCurrentCell(r, NumberColumn);
            return;
        }
}

void RosterTab::rosterHeadingClicked(int column) {
    // The columns the roster sorts by; the others' headings do nothing.
    static const QHash<int, RosterSort> sorts{{SubjectColumn, RosterSort::Subject}, {NumberColumn, RosterSort::Number},
                                              {NameColumn, RosterSort::Name},       {WrittenColumn, RosterSort::Written},
                                              {AdmissionColumn, RosterSort::Admission}};
    if (!sorts.contains(column)) return;
    // Must be worked out before sortedColumn_ is overwritten. A second click on the same heading
    // turns the order round, another heading starts ascending: Name, Name, Number gives ascending,
    // descending, ascending.
    descending_ = (column == sortedColumn_) && !descending_;
    sortedColumn_ = column;
    sort_ = sorts[column];
    for (int c = 0; c < ColumnCount; ++c) {
        QTableWidgetItem* heading = rosterGrid_->horizontalHeaderItem(c);
        QFont f = heading->font();
        f.setBold(c == column);
        heading->setFont(f);
        // Red marks an ascending order and blue a descending one; the other headings go back to
        // the normal text colour.
        heading->setForeground(c != column ? palette().text() : QBrush(descending_ ? Qt::blue : Qt::red));
    }
    const int row = rosterGrid_->currentRow();
    // The record is copied out before openGrid replaces rows_, so the selection follows the person
    // and not the row position.
    openGrid(row >= 0 && row < rows_.size() ? rows_[row].record : QString());
}

void RosterTab::addInBatch() {
    const QString subject = subjectChooser_->currentText().trimmed();
    // Judges have no subject, so the check is made for candidates only.
    if (candidates() && subject.isEmpty()) {
        Prompt::warning(this, QStringLiteral("考试科目没有录入，无法增加，录入后重试"));
        subjectChooser_->setFocus();
        return;
    }
    QStringList added;
    // Has to be cleared on the error path as well as on success; left set, rosterRowChosen would
    // return at once and the form would no longer follow the grid.
    batchRunning_ = true;
    try {
        added = batchAdd(context_.db, context_.clock, context_.currentCode, kind(), subject, batchCount_->value());
    } catch (const DbError& e) {
        batchRunning_ = false;
        showDbError(this, QStringLiteral("增加时错误："), e);
        return;
    }
    batchRunning_ = false;
    // A newly typed subject has candidates now, so the reload brings it into the list and keeps it
    // selected.
    LoadSubjectList(subjectChooser_->currentText().trimmed());
    if (!candidates()) GridLayoutSection(context_.programFolder, true, judgeLayoutSection(context_.currentCode));
    // Selects the first of the new records; value(0) gives an empty string if none were added.
    openGrid(added.value(0));
    UpdateBatchAddState();
}

// Saves the boxes over the selected record. The steps are: check the subject, obtain consent where
// the edit needs it, store, then reload. Leaving at any step before modifyRecord changes no roster
// data.
void RosterTab::saveRecord() {
    const int row = rosterGrid_->currentRow();
    if (row < 0 || row >= rows_.size()) return;
    const QString subject = subjectChooser_->currentText().trimmed();
    if (candidates() && subject.isEmpty()) {
        Prompt::warning(this, QStringLiteral("考试科目没有录入，无法修改，录入后重试"));
        subjectChooser_->setFocus();
        return;
    }
    const InterviewInfo info = context_.currentInterview();
    // The record number comes from rows_, so the edit always goes to the selected row. Name, room
    // and subject are trimmed here, while the written mark is passed on as typed.
    const RosterEdit edit{rows_[row].record, kind(), subject, candidateNumber_->value(), personName_->text().trimmed(),
                          writtenMark_->text(), editRoom_->text().trimmed()};
    ModifyOutcome outcome;
    try {
        // A published candidate's name, number or subject is printed and
        // signed on its sheet: changing one needs both people's PINs.
        std::optional<PublishedChangeConsent> consent;
        if (editNeedsPublicationConsent(context_.db, context_.currentCode, edit)) {
            // Looked up by the subject stored in the row, not the edited one, because a candidate
            // being moved to another subject is still on the old subject's sheet.
            const std::optional<Publication> published =
                publicationOf(context_.db, context_.currentCode, rows_[row].subject);
            // Consent is needed in two cases. With a publication, the prompt names the two people
            // recorded in it; without one, the change concerns an order drawn by lot and the names
            // come from publicationSignerName.
            const std::optional<TwoPersonAnswer> answer = askBothPins(
                this,
                published ? QStringLiteral("修改已发布成绩的考生（科目：%1）").arg(rows_[row].subject)
                          : QStringLiteral("改动抽签确定的面试顺序（科目：%1）").arg(rows_[row].subject),
                published ? published->chiefExaminer : publicationSignerName(context_.db, kChiefExaminer),
                published ? published->supervisor : publicationSignerName(context_.db, kSupervisor),
                QStringLiteral("修改理由："));
            // Cancelling the PIN question ends the save with nothing stored, and the boxes keep
            // what was typed.
            if (!answer) return;
            consent = PinAttempts(context_.programFolder).run(context_.clock.now(), [&] {
                return consentToChange(context_.db, answer->chiefPin, answer->supervisorPin, answer->reason);
            });
        }
        // A null consent tells modifyRecord that none was given; it is passed only when
        // editNeedsPublicationConsent answered no.
        outcome = modifyRecord(context_.db, context_.currentCode, info.interviewPercent, info.writtenPercent, edit,
                               changeHere(QStringLiteral("修改考生")), consent ? &*consent : nullptr);
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("修改时错误："), e);
        return;
    }
    // Only the number was refused and the other fields are already stored, so this is a warning
    // and the reload below still follows.
    if (outcome.numberKept)
        Prompt::warning(this, QStringLiteral("已经存在该") + kind() +
                                  QStringLiteral("的打分记录，禁止修改评委或考生的序号!"));
    LoadSubjectList(subject);
    if (!candidates()) GridLayoutSection(context_.programFolder, true, judgeLayoutSection(context_.currentCode));
    // Selected by record, since a new number, name or subject may have moved the row in the sort
    // order.
    openGrid(edit.record);
}

void RosterTab::deleteChosenRecord() {
    const int row = rosterGrid_->currentRow();
    if (row < 0 || row >= rows_.size()) return;
    // A copy, so that the record the user is asked about is the one deleted even if rows_ is
    // reloaded in between.
    const RosterRow victim = rows_[row];
    try {
        // A record that cannot be deleted is refused here, before the user is asked to confirm.
        checkDeletable(context_.db, context_.currentCode, victim);
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("删除时错误："), e);
        return;
    }
    const QString who = victim.kind == kJudgeKind
                            ? QStringLiteral("评委%1").arg(victim.number)
                            : QStringLiteral("考试科目“%1”的考生%2").arg(victim.subject).arg(victim.number);
    // Both parts go into a single arg call, so a "%2" within the first is not taken for a place
    // marker. The name is added in brackets only when there is one: judge 3 without a name reads
    // "是否删除评委3？".
    if (!Prompt::question(this, QStringLiteral("是否删除%1%2？").arg(who, victim.name.isEmpty() ? QString()
                                                                                         : QStringLiteral("（") + victim.name +
                                                                                               QStringLiteral("）"))))
        return;
    // deleteRecord can still refuse or fail after the earlier check, so its errors are caught
    // separately.
    try {
        deleteRecord(context_.db, context_.currentCode, victim, changeHere(QStringLiteral("删除考生")));
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("删除时错误："), e);
        return;
    }
    LoadSubjectList(subjectChooser_->currentText().trimmed());
    if (victim.kind == kJudgeKind)
        GridLayoutSection(context_.programFolder, true, judgeLayoutSection(context_.currentCode));
    // The deleted record can no longer be selected, so the first remaining row is.
    openGrid();
    UpdateBatchAddState();
}

void RosterTab::ExportCandidateWorkbook() {
    QString path = Prompt::saveFileName(this, QStringLiteral("导出考生数据"), QString(), QStringLiteral("EXCEL文件(*.xlsx)"));
    if (path.isEmpty()) return;
    // The extension is added before the existence test, so that the test and the overwrite
    // question concern the file that will really be written.
    if (!path.toLower().endsWith(QStringLiteral(".xlsx"))) path += QStringLiteral(".xlsx");
    if (QFileInfo::exists(path)) {
        if (!Prompt::question(this, QStringLiteral("文件已经存在，是否覆盖原文件继续？"))) return;
        QFile::remove(path);
    }
    try {
        ProgressWindow progress(this, QStringLiteral("正在导出考生数据……"), true);
        // The qualifier is needed because this method has the same name and would otherwise hide
        // the free function. The progress window lives inside the try block and is gone before
        // either message appears.
        kelvor::ExportCandidateWorkbook(context_.db, context_.currentCode, path);
    } catch (const DbError& e) {
        Prompt::error(this, QStringLiteral("导出数据错误：") + e.message());
        return;
    }
    Prompt::information(this, QStringLiteral("成功导出数据：") + QDir::toNativeSeparators(path));
}

void RosterTab::drawOrder() {
    if (loadSubjects(context_.db, context_.currentCode).isEmpty()) {
        Prompt::warning(this, QStringLiteral("还没有考生，请先导入或录入考生名单。"));
        return;
    }
    // The dialog starts from the subject in the box, which is the selected row's subject unless
    // the user has changed it.
    OrderDrawDialog dialog(context_, subjectChooser_->currentText(), this);
    if (Prompt::exec(&dialog) != QDialog::Accepted) return;
    openGrid();
}

void RosterTab::assignRooms() {
    if (loadSubjects(context_.db, context_.currentCode).isEmpty()) {
        Prompt::warning(this, QStringLiteral("还没有考生，请先导入或录入考生名单。"));
        return;
    }
    RoomAssignmentDialog dialog(context_, this);
    if (Prompt::exec(&dialog) != QDialog::Accepted) return;
    // Rooms are shown in the grid, so it is reloaded, but only when the dialog was accepted.
    openGrid();
}

// Works without candidates, so there is no check for subjects, and the grid is not reloaded
// whatever the dialog returns.
void RosterTab::drawExaminers() {
    ExaminerDrawDialog dialog(context_, this);
    Prompt::exec(&dialog);
}

// Kelvor's own template is imported as always; any other list (the
// recruitment system's, in its own columns) is mapped first.
void RosterTab::ImportCandidateWorkbook() {
    const QString path = Prompt::openFileName(this, QStringLiteral("导入考生数据"), QString(),
                                              QStringLiteral("考生名单(*.xlsx *.xls *.csv)"));
    if (path.isEmpty()) return;
    // The list is read and checked whole before anything, the backup included, is written.
    QVector<QStringList> rows;
    QSet<QPoint> computed;
    bool isTemplate = true;
    try {
        ProgressWindow progress(this, QStringLiteral("正在读取名单文件……"), true);
        rows = readListFile(path, &computed);
        if (rows.isEmpty()) throw DbError(QStringLiteral("文件中没有任何数据。"), DbError::Kind::Refused);
        // The heading row alone decides the path. A template is checked right away; any other list
        // has to be mapped and converted before the same check can run on it.
        isTemplate = isCandidateTemplate(rows.first());
        if (isTemplate)
            checkRecordNumbersSuffice(context_.db, context_.clock, context_.currentCode, checkedCandidateRows(rows, computed));
    } catch (const DbError& e) {
        Prompt::warning(this, e.message());
        return;
    }
    if (!isTemplate) {
        const QString shape = rosterListShape(rows.first());
        IniFile settings(QDir(context_.programFolder).filePath(kSettingsFileName));
        // A mapping is remembered per heading row, so a list with an added or reordered column has
        // another key and starts afresh. An empty result means nothing usable was stored, and the
        // mapping is then proposed from the headings.
        QVector<RosterField> mapping =
            mappingFromText(settings.value(QStringLiteral("RosterImport"), shape), rows.first().size());
        if (mapping.isEmpty()) mapping = recognisedMapping(rows.first());
        RosterMappingDialog dialog(rows, mapping, this);
        if (Prompt::exec(&dialog) != QDialog::Accepted) return;
        // Stored as soon as the dialog is accepted, before the rows are checked, so that a list
        // refused below opens with the corrected mapping next time.
        settings.setValue(QStringLiteral("RosterImport"), shape, mappingText(dialog.mapping()));
        computed.clear();  // the list's cells are taken as values
        try {
            ProgressWindow progress(this, QStringLiteral("正在检查名单……"), true);
            // Replaces the rows with ones in the form checkedCandidateRows takes, so from here on
            // both kinds of list share one path through the check and the import.
            rows = workbookRowsOfList(context_.db, context_.currentCode, rows, dialog.mapping(), dialog.keepIdNumbers());
            checkRecordNumbersSuffice(context_.db, context_.clock, context_.currentCode, checkedCandidateRows(rows, computed));
        } catch (const DbError& e) {
            Prompt::warning(this, e.message());
            return;
        }
    }
    // Reached only with rows that passed the checks. If this returns false, the import stops
    // before any candidate is stored.
    if (!backUpBeforeImport(this, context_)) return;
    const InterviewInfo info = context_.currentInterview();
    int taken = 0;
    try {
        ProgressWindow progress(this, QStringLiteral("正在导入考生数据……"), true);
        taken = kelvor::ImportCandidateWorkbook(context_.db, context_.clock, context_.currentCode, info.interviewPercent,
                                                info.writtenPercent, rows, computed);
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("导入错误："), e);
        return;
    }
    // The import can bring new subjects, so the list is refilled first, keeping the current
    // subject if it still exists.
    LoadSubjectList(subjectChooser_->currentText().trimmed());
    openGrid();
    // openGrid refreshes the batch controls only when a row is selected, so an empty roster needs
    // this call.
    UpdateBatchAddState();
    Prompt::information(this, QStringLiteral("成功导入考生数据%1条。").arg(taken));
}

}  // namespace kelvor
