/*
 * Runs the scorer's page: a subject fills the candidate box, a candidate loads its stored sheet
 * into the grid, and a save tallies the typed marks and loads the sheet back. The loaded sheet is
 * kept as sheet_, the yardstick for unsaved marks, the item weights and the change a save is based
 * on. shownRecord_ names the candidate in the grid while currentRecord() follows the candidate
 * box, and the two differ while the box is changing. Typed marks are therefore offered for saving
 * before another subject or candidate is loaded. The shown candidate and the last one saved are
 * printed through the same path.
 */
#include "entry/ScoreEntryTab.h"

#include "scoring/PanelReliability.h"
#include "scoring/Publication.h"
#include "ui/TwoPersonForm.h"

#include "store/Database.h"
#include "store/Limits.h"
#include "scoring/Marks.h"
#include "sheets/ScoreSheetPrinting.h"
#include "entry/ChangeHistoryDialog.h"
#include "setup/InterviewSetup.h"
#include "entry/MarkQuestions.h"
#include "entry/MarksGrid.h"
#include "entry/PrintModeChooser.h"
#include "entry/TabletGridLink.h"
#include "tablet/TabletPanel.h"
#include "ui/WorkbenchContext.h"
#include "links/IniFile.h"
#include "links/PinAttempts.h"
#include "links/Settings.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"
#include "ui/UiSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvor {

namespace {

// Stands at index 0 of the subject box, so a real subject has an index above 0; subjectChosen()
// and ClearScoreEntry() both test for that.
const QString kChoose = QStringLiteral("请选择");
constexpr int kEntryLogHeight = 120;

}  // namespace

// Signals are connected only once the widgets exist, and ClearScoreEntry() comes last because it
// touches the boxes, the grid, the print modes and the tablet link. Qt deletes the widgets with
// their parent, so the raw member pointers need no delete.
ScoreEntryTab::ScoreEntryTab(WorkbenchContext& context, QWidget* parent) : WorkbenchTab(context, parent) {
    setObjectName(QStringLiteral("scoreEntryTab"));
    auto* page = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    auto* boxes = new QGridLayout;
    subjectChooser_ = new QComboBox(this);
    subjectChooser_->setObjectName(QStringLiteral("subjectChooser"));
    subjectChooser_->setMinimumContentsLength(8);
    candidateChooser_ = new QComboBox(this);
    candidateChooser_->setObjectName(QStringLiteral("candidateChooser"));
    candidateChooser_->setMinimumContentsLength(4);
    interviewMark_ = resultBox(this, QStringLiteral("interviewMark"));
    rank_ = resultBox(this, QStringLiteral("rank"));
    highest_ = resultBox(this, QStringLiteral("highest"));
    lowest_ = resultBox(this, QStringLiteral("lowest"));
    writtenMark_ = new QLineEdit(this);
    writtenMark_->setObjectName(QStringLiteral("writtenMark"));
    writtenMark_->setAlignment(Qt::AlignCenter);
    writtenMark_->setMaximumWidth(80);
    installMarkKeyFilter(writtenMark_);
    saveButton_ = new QPushButton(QStringLiteral("保存统分"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    printButton_ = new QPushButton(QStringLiteral("打印统分"), this);
    printButton_->setObjectName(QStringLiteral("printButton"));
    historyButton_ = new QPushButton(QStringLiteral("修改记录"), this);
    historyButton_->setObjectName(QStringLiteral("historyButton"));
    printLastButton_ = new QPushButton(QStringLiteral("打印上一位"), this);
    printLastButton_->setObjectName(QStringLiteral("printLastButton"));
    printLastButton_->setToolTip(QStringLiteral("打印刚保存并已转走的考生的统分表（Ctrl+Shift+P）"));
    printLastButton_->setEnabled(false);
    advance_ = new QCheckBox(QStringLiteral("保存后转到下一考生"), this);
    advance_->setObjectName(QStringLiteral("CheckBoxAdvance"));
    lastSavedLabel_ = new QLabel(this);
    lastSavedLabel_->setObjectName(QStringLiteral("LabelLastSaved"));
    const QList<QPair<QWidget*, QString>> firstRow = {{subjectChooser_, QStringLiteral("科目：")},
                                                      {candidateChooser_, QStringLiteral("序号：")},
                                                      {writtenMark_, QStringLiteral("笔试得分：")}};
    const QList<QPair<QWidget*, QString>> secondRow = {{interviewMark_, QStringLiteral("面试得分：")},
                                                       {rank_, QStringLiteral("排名：")},
                                                       {highest_, QStringLiteral("最高分：")},
                                                       {lowest_, QStringLiteral("最低分：")}};
    int column = 0;
    for (const auto& [field, caption] : firstRow) {
        boxes->addWidget(captionFor(field, caption), 0, column++);
        boxes->addWidget(field, 0, column++);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveButton_);
    buttons->addWidget(printButton_);
    buttons->addWidget(historyButton_);
    buttons->addStretch(1);
    // Three caption and field pairs have used columns 0 to 5, so the buttons start at column 6 and
    // span two columns, the space the fourth pair takes in the row below.
    boxes->addLayout(buttons, 0, column, 1, 2);
    column = 0;
    for (const auto& [field, caption] : secondRow) {
        boxes->addWidget(captionFor(field, caption), 1, column++);
        boxes->addWidget(field, 1, column++);
    }
    top->addLayout(boxes);
    top->addStretch(1);

    page->addLayout(top);
    auto* lastSavedRow = new QHBoxLayout;
    lastSavedRow->addWidget(advance_);
    lastSavedRow->addWidget(printLastButton_);
    lastSavedRow->addWidget(lastSavedLabel_, 1);
    page->addLayout(lastSavedRow);
    printModes_ = new PrintModeChooser(this);
    page->addWidget(printModes_);

    marksGrid_ = new MarksGrid(this);
    marksGrid_->setOutlierThreshold(readOutlierThreshold(context_.programFolder));
    page->addWidget(marksGrid_, 1);

    remoteLogBox_ = new QGroupBox(QStringLiteral("录分客户端录入的考生记录"), this);
    remoteLogBox_->setObjectName(QStringLiteral("remoteLogBox"));
    auto* logLayout = new QVBoxLayout(remoteLogBox_);
    remoteLog_ = new QListWidget(remoteLogBox_);
    remoteLog_->setObjectName(QStringLiteral("remoteLog"));
    QFont logFont(fangsongFamily());
    logFont.setPixelSize(15);
    logFont.setBold(true);
    remoteLog_->setFont(logFont);
    QPalette red = remoteLog_->palette();
    red.setColor(QPalette::Text, Qt::red);
    remoteLog_->setPalette(red);
    logLayout->addWidget(remoteLog_);
    page->addWidget(remoteLogBox_);
    setEntryLogVisible(false);
    tablets_ = new TabletPanel(context_.programFolder, context_.clock, this);
    page->addWidget(tablets_);
    tabletLink_ = new TabletGridLink(*tablets_, *marksGrid_, this);

    // currentIndexChanged also fires when code changes the index. NextCandidate() relies on that,
    // and the places that refill a box block its signals for the same reason.
    connect(subjectChooser_, &QComboBox::currentIndexChanged, this, &ScoreEntryTab::subjectChosen);
    connect(candidateChooser_, &QComboBox::currentIndexChanged, this, &ScoreEntryTab::candidateChosen);
    connect(saveButton_, &QPushButton::clicked, this, &ScoreEntryTab::saveChosenCandidate);
    connect(printButton_, &QPushButton::clicked, this, &ScoreEntryTab::PrintScoreSheet);
    connect(historyButton_, &QPushButton::clicked, this, &ScoreEntryTab::ShowHistory);
    connect(printLastButton_, &QPushButton::clicked, this, &ScoreEntryTab::PrintLastSaved);
    // Whether a save moves on to the next candidate is kept in Kelvor.ini.
    const QString settings = QDir(context_.programFolder).filePath(kSettingsFileName);
    // Only a stored 0 switches this off; a missing entry counts as 1. The box is set before
    // toggled is connected, so reading the setting does not write it back.
    advance_->setChecked(IniFile(settings).value(QStringLiteral("ScoreEntry"), QStringLiteral("AdvanceAfterSave"),
                                                 QStringLiteral("1")) != QStringLiteral("0"));
    connect(advance_, &QCheckBox::toggled, this, [settings](bool on) {
        IniFile(settings).setValue(QStringLiteral("ScoreEntry"), QStringLiteral("AdvanceAfterSave"),
                                   on ? QStringLiteral("1") : QStringLiteral("0"));
    });

    // The scorer's keyboard: candidate box, Tab into the grid (first mark cell), Enter down the
    // columns, Tab to the written mark, Tab to 保存统分; Ctrl+S saves, Ctrl+P prints, Ctrl+N
    // goes to the next candidate with the cursor back in the grid.
    setTabOrder(candidateChooser_, marksGrid_);
    setTabOrder(marksGrid_, writtenMark_);
    setTabOrder(writtenMark_, saveButton_);
    // The shortcuts belong to this widget and its children, so they work only while the keyboard
    // focus is somewhere inside this tab.
    auto shortcut = [this](QKeySequence keys, void (ScoreEntryTab::*slot)()) {
        auto* s = new QShortcut(keys, this, this, slot);
        s->setContext(Qt::WidgetWithChildrenShortcut);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &ScoreEntryTab::saveChosenCandidate);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_P), &ScoreEntryTab::PrintScoreSheet);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), &ScoreEntryTab::NextCandidate);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), &ScoreEntryTab::PrintLastSaved);
    rank_->setToolTip(QStringLiteral("排名会随其他考生的保存而变化"));
    ClearScoreEntry();
}

void ScoreEntryTab::setEntryLogVisible(bool visible) {
    remoteLogBox_->setFixedHeight(visible ? kEntryLogHeight : 0);
    remoteLogBox_->setVisible(visible);
}

// Newest lines stand at the top, so the list is shortened from the bottom. takeItem() hands the
// item over to the caller, which is why it is deleted here.
void ScoreEntryTab::addEntryLogLine(const QString& line) {
    remoteLog_->insertItem(0, line);
    while (remoteLog_->count() > limits::kEntryLogLines) delete remoteLog_->takeItem(remoteLog_->count() - 1);
}

// records_ runs parallel to the candidate box: entry i is the record number of the candidate at
// index i. An empty box has index -1 and gives an empty string, which callers take as no
// candidate.
QString ScoreEntryTab::currentRecord() const {
    const int index = candidateChooser_->currentIndex();
    return index >= 0 && index < records_.size() ? records_[index] : QString();
}

// A database error is shown, and the subject box is then left with the 请选择 entry alone, so no
// subject of an earlier interview can still be picked.
void ScoreEntryTab::enterTab() {
    QStringList subjects;
    try {
        warnAboutItemShares();
        subjects = loadCandidateSubjects(context_.db, context_.currentCode);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
    {
        // Without the block, clearing and refilling the box would run subjectChosen() in the
        // middle of the rebuild. ClearScoreEntry() is called once afterwards instead.
        const QSignalBlocker block(subjectChooser_);
        subjectChooser_->clear();
        subjectChooser_->addItem(kChoose);
        subjectChooser_->addItems(subjects);
        subjectChooser_->setCurrentIndex(0);
    }
    ClearScoreEntry();
}

// Brings the page back to the state before a candidate is opened, but leaves the subject box
// alone. It does not ask about typed marks, so a caller that may still hold some has to call
// offerUnsavedMarks() first, as subjectChosen() does.
void ScoreEntryTab::ClearScoreEntry() {
    {
        const QSignalBlocker block(candidateChooser_);
        candidateChooser_->clear();
    }
    records_.clear();
    sheet_ = MarksSheet{};
    // The last saved candidate is forgotten too, so 打印上一位 reaches back only within the present
    // subject.
    lastSaved_ = {};
    lastSavedLabel_->clear();
    printLastButton_->setEnabled(false);
    // With shownRecord_ empty, hasUnsavedMarks() answers false at once and does not compare the
    // emptied grid with the emptied sheet.
    shownRecord_.clear();
    shownNumber_.clear();
    saveButton_->setEnabled(false);
    printButton_->setEnabled(false);
    historyButton_->setEnabled(false);
    marksGrid_->clearMarks();
    tabletLink_->candidateClosed();
    const bool subjectChosen = subjectChooser_->currentIndex() > 0;
    candidateChooser_->setEnabled(subjectChosen);
    writtenMark_->setEnabled(subjectChosen);
    if (!subjectChosen) {
        for (QLineEdit* box : {interviewMark_, rank_, highest_, lowest_, writtenMark_}) box->clear();
        printModes_->setModesEnabled(false);
    }
}

// Items whose shares do not make 100 give interview marks on another scale:
// said once per interview, the scorer may go on.
void ScoreEntryTab::warnAboutItemShares() {
    if (sharesWarned_.contains(context_.currentCode)) return;
    const QVector<StructureItem> items = loadStructureItems(context_.db, context_.currentCode);
    int total = 0;
    for (const StructureItem& item : items) total += item.weight;
    // Shares of 40, 30 and 20 add up to 90 and bring the warning; an interview without items is
    // passed over. Only a warned interview goes into sharesWarned_, so one that adds up to 100 is
    // checked again each time the tab is entered.
    if (items.isEmpty() || total == 100) return;
    sharesWarned_.insert(context_.currentCode);
    Prompt::warning(this, QStringLiteral("该面试各结构要素的占分比之和为%1%，不是100%，面试得分将不是百分制。"
                                         "请在“设定面试结构”中核对。")
                              .arg(total));
}

// Compares the grid and the written mark with sheet_, the sheet as last loaded, not with the
// database. Spaces around the written mark do not count: 85 with a trailing space is still 85.
bool ScoreEntryTab::hasUnsavedMarks() const {
    if (shownRecord_.isEmpty()) return false;
    return marksDiffer(marksGrid_->markMatrix(), sheet_) || writtenMark_->text().trimmed() != sheet_.written.trimmed();
}

// Saves under shownRecord_ and not currentRecord(): when candidateChosen() runs, the box already
// stands on the new candidate while the grid still holds the marks of the one before.
void ScoreEntryTab::offerUnsavedMarks() {
    if (hasUnsavedMarks() && wantsUnsavedMarksSaved(this, shownNumber_)) saveCandidate(shownRecord_, shownNumber_);
}

void ScoreEntryTab::hideEvent(QHideEvent* event) {
    WorkbenchTab::hideEvent(event);
    if (!event->spontaneous()) offerUnsavedMarks();  // not when the window is only minimised
}

// The offer has to come before ClearScoreEntry(), which empties the grid and forgets whose marks
// it showed. Index 0 or below means no subject, and the page then stays cleared.
void ScoreEntryTab::subjectChosen(int index) {
    offerUnsavedMarks();
    ClearScoreEntry();
    if (index <= 0) return;
    QVector<CandidateEntry> candidates;
    try {
        candidates = loadSubjectCandidates(context_.db, context_.currentCode, subjectChooser_->currentText());
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        return;
    }
    {
        // Adding the first item to an empty box already selects it, which would run
        // candidateChosen() before records_ has its entry. The signals are blocked while both
        // lists grow together, and the first candidate is opened by hand below.
        const QSignalBlocker block(candidateChooser_);
        for (const CandidateEntry& c : candidates) {
            candidateChooser_->addItem(QString::number(c.number));
            records_.push_back(c.record);
        }
        candidateChooser_->setCurrentIndex(candidates.isEmpty() ? -1 : 0);
    }
    if (!candidates.isEmpty()) OpenCandidateMarks();
}

void ScoreEntryTab::candidateChosen(int) {
    offerUnsavedMarks();
    OpenCandidateMarks();
}

void ScoreEntryTab::OpenCandidateMarks() {
    const QString record = currentRecord();
    if (record.isEmpty()) return;
    try {
        // The kelvor:: prefix is needed: inside the class the member function of the same name
        // hides the free function that reads the sheet.
        LoadMarksGrid(kelvor::OpenCandidateMarks(context_.db, context_.currentCode, record));
        // Set only after the sheet is in the grid, so that shownRecord_ and shownNumber_ name the
        // candidate whose marks are really shown.
        shownRecord_ = record;
        shownNumber_ = candidateChooser_->currentText();
        const QString subject = subjectChooser_->currentText();
        // For a published subject the tablet link is given the refusal text along with the sheet;
        // otherwise that text is empty.
        tabletLink_->candidateOpened(sheet_, subject, shownNumber_,
                                     publicationOf(context_.db, context_.currentCode, subject) ? publishedRefusal(subject)
                                                                                             : QString());
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
}

// Makes the given sheet the new basis for everything that follows: hasUnsavedMarks() compares with
// it, and saveCandidate() takes the item weights, the old final mark and the last known change
// from it. The boxes and the grid are filled from the same sheet so that they agree with it.
void ScoreEntryTab::LoadMarksGrid(const MarksSheet& sheet) {
    sheet_ = sheet;
    printButton_->setEnabled(true);
    saveButton_->setEnabled(true);
    historyButton_->setEnabled(true);
    writtenMark_->setText(sheet.written);
    rank_->setText(sheet.rank);
    interviewMark_->setText(sheet.finalMark);
    highest_->setText(sheet.highest);
    lowest_->setText(sheet.lowest);
    printModes_->setItems(sheet.itemNames);
    marksGrid_->showSheet(sheet);
    printModes_->setModesEnabled(!sheet.itemNames.isEmpty());
}

void ScoreEntryTab::saveChosenCandidate() {
    const QString record = currentRecord();
    if (record.isEmpty() || !saveCandidate(record, candidateChooser_->currentText())) return;
    // saveCandidate() has just reloaded the result boxes, and the label takes the mark and rank
    // from them. Both this and lastSaved_ must be filled before NextCandidate() moves the box and
    // loads someone else's figures.
    sayLastSaved(subjectChooser_->currentText(), candidateChooser_->currentText());
    // Every save is the one "打印上一位" prints, whether or not it moves on:
    // after the subject's last candidate the sheet must still be that one's.
    lastSaved_ = {record, subjectChooser_->currentText(), candidateChooser_->currentText()};
    printLastButton_->setEnabled(true);
    // The next candidate, the cursor back in the grid; the one just saved can still be printed.
    if (advance_->isChecked() && candidateChooser_->currentIndex() + 1 < candidateChooser_->count()) NextCandidate();
}

void ScoreEntryTab::sayLastSaved(const QString& subject, const QString& number) {
    lastSavedLabel_->setText(QStringLiteral("已保存：%1 %2号，面试得分 %3，排名 %4（其他考生保存后排名可能变化）")
                                 .arg(subject, number, interviewMark_->text(), rank_->text()));
}

// Checks the typed marks, asks before a stored result changes, then tallies
// and journals in one transaction. False when nothing was stored.
bool ScoreEntryTab::saveCandidate(const QString& record, const QString& number) {
    // Taken once, so that the check, the preview and the stored tally all work on the same marks.
    const QVector<QStringList> marks = marksGrid_->markMatrix();
    if (!marksMayBeSaved(this, marks, sheet_, readOutlierThreshold(context_.programFolder))) return false;
    TallyRequest rq;
    rq.interviewCode = context_.currentCode;
    rq.recordNumber = record;
    rq.marks = marks;
    rq.itemWeights = sheet_.itemWeights;
    rq.interviewPercent = context_.currentInterview().interviewPercent;
    rq.writtenPercent = context_.currentInterview().writtenPercent;
    rq.writtenMark = writtenMark_->text();
    // Has to be set before the lines below, which append the tablets' details to
    // rq.change->source.
    rq.change = changeHere(QStringLiteral("保存"));
    if (context_.db.isServer()) rq.room = context_.room;
    // Marks a judge sealed on a tablet are journalled with their seat, seal time and reopenings.
    if (const QString tablets = tabletLink_->markSources(); !tablets.isEmpty()) rq.change->source += QStringLiteral("；") + tablets;
    // The last change known when the sheet was loaded. After a SaveConflict the handler below
    // moves it up to the other room's change, so a second save is based on what the scorer has now
    // been told.
    rq.seenChange = sheet_.lastChange;
    // Comes after the check of the marks, so nobody is asked for PINs over marks that are then
    // turned down.
    if (!consentIfPublished(&rq)) return false;

    TallyOutcome outcome;
    try {
        // The new final mark is worked out first, so that overwriteMayGoAhead() gets the old and
        // the new mark before tallyCandidate() runs. A refusal returns with the typed marks still
        // in the grid.
        const TallyOutcome preview = tallyPreview(context_.db, rq);
        if (!overwriteMayGoAhead(this, sheet_.finalMark, markText(preview.finalMark))) return false;
        outcome = tallyCandidate(context_.db, rq);
    } catch (const SaveConflict& e) {
        // Another room saved this candidate meanwhile: told what it stored;
        // the typed marks stay, and saving again (now knowingly) replaces it.
        sheet_.lastChange = e.change();
        Prompt::warning(this, e.message());
        return false;
    } catch (const DbError& e) {
        // Nothing was stored; the typed marks stay in the grid for another try.
        Prompt::error(this, QStringLiteral("保存时错误：") + e.message());
        return false;
    }
    // Kept apart from the try above because the result is stored by now: a failed reload only
    // shows a message, and the steps that follow a save still run. The reload brings the new rank
    // and marks and makes the saved sheet the basis for spotting unsaved marks.
    try {
        LoadMarksGrid(loadMarksSheet(context_.db, context_.currentCode, record));
        tabletLink_->sheetReloaded(sheet_);
    } catch (const DbError& e) {
        Prompt::error(this, QStringLiteral("保存错误：") + e.message());
    }
    tabletLink_->saved();
    warnAboutPanelOnce(subjectChooser_->currentText());
    // The line is built from the tally's outcome and not from the boxes, so it is right even when
    // the reload failed.
    Q_EMIT candidateSaved(
        displayLineFor(subjectChooser_->currentText(), outcome, printModes_->displayItem(), printModes_->itemName()), number);
    return true;
}

// Once a subject's panel has enough candidates marked by every judge, a
// panel whose ICC(2,1) is low is pointed out, once per subject: the subjects
// told of are kept in Kelvor.ini, so a restart does not tell them again.
void ScoreEntryTab::warnAboutPanelOnce(const QString& subject) {
    // A subject in several rooms has a panel in each: each is judged on its own.
    QStringList rooms;
    try {
        rooms = subjectRooms(context_.db, context_.currentCode, subject);
    } catch (const DbError&) {
        return;  // the figures wait for the next save
    }
    // With no room or one, nullopt stands for the whole subject. With two rooms the check runs
    // twice, and each room is remembered under its own key, so a warning about one does not
    // silence the other.
    if (rooms.size() <= 1) {
        warnAboutPanelOnce(subject, std::nullopt);
    } else {
        for (const QString& room : std::as_const(rooms)) warnAboutPanelOnce(subject, room);
    }
}

// Looks the panel up in the stored list first and works out its reliability only if it is not
// there, since this runs after every save.
void ScoreEntryTab::warnAboutPanelOnce(const QString& subject, const std::optional<QString>& room) {
    const QString settings = QDir(context_.programFolder).filePath(kSettingsFileName);
    // The separator keeps the parts from running together: code A1 with subject 2 and code A with
    // subject 12 would otherwise give the same key.
    QString key = context_.currentCode + QLatin1Char('\x1f') + subject;
    if (room) key += QLatin1Char('\x1f') + *room;
    // A hash of 16 hex digits keeps names, and any commas in them, out of the comma-separated
    // setting.
    const QString mark =
        QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QStringList told = IniFile(settings).value(QStringLiteral("ScoreEntry"), QStringLiteral("PanelNoticed"))
                                 .split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (told.contains(mark)) return;
    std::optional<PanelReliability> panel;
    try {
        panel = subjectReliability(context_.db, context_.currentCode, subject, room);
    } catch (const DbError&) {
        return;  // the figures wait for the next save
    }
    // Nothing is noted for a panel without figures or with good ones, so it is looked at again
    // after the next save.
    if (!panel || !panel->flagged()) return;
    // Keeps the newest 200 entries and adds this one: with 250 stored, mid(50) drops the oldest 50
    // and the list becomes 201 long. A panel dropped this way could be warned about again.
    IniFile(settings).setValue(QStringLiteral("ScoreEntry"), QStringLiteral("PanelNoticed"),
                               (told.mid(told.size() > 200 ? told.size() - 200 : 0) << mark).join(QLatin1Char(',')));
    // A room with an empty name is a room of its own here, shown as 未分考场, and is not the same as
    // nullopt, which leaves the room out of the text.
    const QString where = room ? QStringLiteral("科目“%1”（%2）").arg(subject, room->isEmpty() ? QStringLiteral("未分考场")
                                                                                               : *room)
                               : QStringLiteral("科目“%1”").arg(subject);
    Prompt::warning(this, QStringLiteral("%1已保存的%2位考生中，这组评委的评分一致性可能较差：ICC(2,1)=%3（95%区间%4～%5，"
                                         "低于%6）。请主考官留意，详见“评委评分分析”。")
                              .arg(where)
                              .arg(panel->candidates)
                              .arg(QString::number(panel->single.value, 'f', 3), QString::number(panel->single.lower, 'f', 3),
                                   QString::number(panel->single.upper, 'f', 3))
                              .arg(PanelReliability::kNoticeIcc));
}

// A published subject's results change only with the chief examiner's and
// the supervisor's PINs and a reason: asked for here, carried by the save.
bool ScoreEntryTab::consentIfPublished(TallyRequest* rq) {
    const QString subject = subjectChooser_->currentText();
    try {
        const std::optional<Publication> published = publicationOf(context_.db, context_.currentCode, subject);
        // An unpublished subject needs no consent: the save goes on with rq->publishedChange left
        // unset.
        if (!published) return true;
        if (!Prompt::question(this, QStringLiteral("科目“%1”的成绩已于%2发布。修改已发布的成绩须由主考官和监督员输入各自的PIN"
                                                   "并写明理由，修改记入修改记录。是否现在修改？")
                                        .arg(subject, published->time)))
            return false;
        const std::optional<TwoPersonAnswer> answer =
            askBothPins(this, QStringLiteral("修改已发布的成绩（科目：%1）").arg(subject), published->chiefExaminer,
                        published->supervisor, QStringLiteral("修改理由："));
        if (!answer) return false;
        // The PIN check runs inside PinAttempts, with the time taken from the context's clock. If
        // it throws a DbError, the message is shown and false goes back, so saveCandidate() stops
        // before the tally.
        rq->publishedChange = PinAttempts(context_.programFolder).run(context_.clock.now(), [&] {
            return consentToChange(context_.db, answer->chiefPin, answer->supervisorPin, answer->reason);
        });
        return true;
    } catch (const DbError& e) {
        Prompt::warning(this, e.message());
        return false;
    }
}

// Changing the index runs candidateChosen(), so typed marks are offered and the next sheet is
// loaded before the focus moves. On the last of five candidates the index is 4, 4 + 1 is not below
// 5, and only the focus changes.
void ScoreEntryTab::NextCandidate() {
    if (!candidateChooser_->isEnabled() || candidateChooser_->count() == 0) return;
    if (candidateChooser_->currentIndex() + 1 < candidateChooser_->count()) candidateChooser_->setCurrentIndex(candidateChooser_->currentIndex() + 1);
    marksGrid_->setFocus();
}

void ScoreEntryTab::ShowHistory() {
    const QString record = currentRecord();
    if (record.isEmpty()) return;
    // Typed marks are offered first, so that a save made now is already in the history, and
    // because an undo reloads the grid over whatever is typed there.
    offerUnsavedMarks();
    auto* dialog = new ChangeHistoryDialog(
        context_.db, context_.clock, context_.currentCode, record,
        QStringLiteral("科目：%1　序号：%2").arg(subjectChooser_->currentText(), candidateChooser_->currentText()), this);
    dialog->setArchiveHeadReader(context_.readArchiveHead);
    dialog->setLastSeenHead(parseJournalHead(readLastSeenJournalHead(context_.programFolder)));
    Prompt::exec(dialog);
    // Read before the dialog is deleted. An undo has changed the stored result, so the sheet must
    // be loaded again, or the grid and sheet_ would still show the state before it.
    const bool undone = dialog->undone();
    delete dialog;
    if (undone) OpenCandidateMarks();
}

}  // namespace kelvor

namespace kelvor {

// Prints the cells as they stand in the grid, whereas PrintLastSaved() reads the sheet from the
// database.
void ScoreEntryTab::PrintScoreSheet() {
    const QString record = currentRecord();
    if (!record.isEmpty()) printSheetOf(record, subjectChooser_->currentText(), candidateChooser_->currentText(), marksGrid_->cellTexts());
}

// The grid may already show the next candidate, so the stored sheet is read again and sheetCells()
// turns it into the cells the grid would show. The print mode is the one chosen now, not the one
// at the time of the save.
void ScoreEntryTab::PrintLastSaved() {
    if (lastSaved_.record.isEmpty()) return;
    try {
        const MarksSheet stored = loadMarksSheet(context_.db, context_.currentCode, lastSaved_.record);
        printSheetOf(lastSaved_.record, lastSaved_.subject, lastSaved_.number, sheetCells(stored));
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
}

// The sheet's data are gathered first and the job is sealed from them. A DbError in either step
// shows its message and returns, so there is no preview and sheetPrinted is not emitted.
void ScoreEntryTab::printSheetOf(const QString& record, const QString& subject, const QString& number,
                                 const QVector<QStringList>& cells) {
    const QString interviewName = context_.currentInterview().name;
    ScoreSheetInput input;
    try {
        input = sheetInputFor(context_.db, context_.currentCode, record, cells, interviewName, subject, number,
                              context_.clock.now().date());
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        return;
    }
    SheetPrintJob job;
    try {
        job = sealedSheetJob(context_.db, context_.currentCode, record, input, *printModes_, context_.clock.now(),
                             context_.sheetSigningSeed);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        return;
    }
    previewSheet(this, job);
    Q_EMIT sheetPrinted();
}

}  // namespace kelvor
