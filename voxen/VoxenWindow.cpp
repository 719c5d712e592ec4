/*
 * Runs the score entry window: choosing an interview, a subject and a candidate opens a marks
 * sheet in the grid, to be saved or printed. saveCandidate() stores the tally directly on a
 * database server; otherwise EntryForwarder stores it locally together with a queued message,
 * which is then sent to Kelvor. sheet_ holds the marks as last loaded and shownRecord_ the
 * candidate they belong to, which can differ from the chooser while a choice is changing. start()
 * has to follow construction, as it loads the interviews and opens the link.
 */
#include "voxen/VoxenWindow.h"

#include "entry/RosterFingerprint.h"
#include "voxen/JoinKelvorDialog.h"

#include "ui/AccessibleNames.h"

#include "entry/TabletGridLink.h"
#include "tablet/TabletPanel.h"

#include "store/Clock.h"
#include "links/Settings.h"
#include "store/Database.h"
#include "store/Interviews.h"
#include "scoring/Tally.h"
#include "sheets/ScoreSheetPrinting.h"
#include "entry/CountdownStrip.h"
#include "ui/LinkSwitch.h"
#include "scoring/Marks.h"
#include "entry/MarkQuestions.h"
#include "entry/MarksGrid.h"
#include "entry/MarksSheet.h"
#include "entry/PrintModeChooser.h"
#include "voxen/EntryForwarder.h"
#include "links/LinkClient.h"
#include "links/PeerIni.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QProcess>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvor {

namespace {

const QString kChooseInterview = QStringLiteral("请选择面试名称");
const QString kChooseSubject = QStringLiteral("请选择面试科目");
const QString kChooseCandidate = QStringLiteral("选择");

// The placeholder takes position 0, so real entries start at 1 and a chooser position becomes a
// list index by subtracting one.
QComboBox* chooser(QWidget* parent, const QString& name, const QString& placeholder) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItem(placeholder);
    box->setMinimumContentsLength(6);
    return box;
}

}  // namespace

VoxenWindow::VoxenWindow(std::unique_ptr<Database> db, const Clock& clock, Settings settings, QWidget* parent)
    : QWidget(parent), db_(std::move(db)), clock_(clock), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("录分客户端"));
    resize(869, 589);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    auto* page = new QVBoxLayout(this);

    // Heading: the title, the countdown and its link switch.
    auto* heading = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Kelvor输入客户端"), this);
    title->setObjectName(QStringLiteral("programTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    heading->addWidget(title, 1);
    auto* countdownPanel = new QVBoxLayout;
    countdownSwitch_ = new QCheckBox(QStringLiteral("允许同步显示倒计时"), this);
    countdownSwitch_->setObjectName(QStringLiteral("countdownSwitch"));
    countdownLink_ = new LinkClient(settings_.countdownPort, this);
    countdown_ = new CountdownStrip(settings_.programFolder, *countdownLink_, settings_.tickIntervalMs, this);
    countdown_->setObjectName(QStringLiteral("countdownStrip"));
    countdownPanel->addWidget(countdownSwitch_, 0, Qt::AlignRight);
    countdownPanel->addWidget(countdown_);
    heading->addLayout(countdownPanel);
    page->addLayout(heading);
    new LinkSwitch(countdownSwitch_, countdownLink_, settings_.programFolder, kTikoraIni,
                   QStringLiteral("连接失败，是否已经运行了显示倒计时程序并拷贝Tikora.ini文件？"), this,
                   LinkSwitch::Kind::ConnectOnly);

    // Selection: interview, subject, candidate, the two results, the buttons.
    auto* selection = new QGridLayout;
    interviewChooser_ = chooser(this, QStringLiteral("interviewChooser"), kChooseInterview);
    interviewChooser_->setMinimumContentsLength(14);
    subjectChooser_ = chooser(this, QStringLiteral("subjectChooser"), kChooseSubject);
    candidateChooser_ = chooser(this, QStringLiteral("candidateChooser"), kChooseCandidate);
    candidateChooser_->setMinimumContentsLength(4);
    totalBasedMark_ = resultBox(this, QStringLiteral("totalBasedMark"));
    itemBasedMark_ = resultBox(this, QStringLiteral("itemBasedMark"));
    // Starts a second copy with the same arguments, mid(1) dropping the program path, then asks
    // this one to quit. quit() returns, so code after restart_() still runs.
    restart_ = [] {
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
        QCoreApplication::quit();
    };
    saveButton_ = new QPushButton(QStringLiteral("保存统分"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    printButton_ = new QPushButton(QStringLiteral("打印统分"), this);
    printButton_->setObjectName(QStringLiteral("printButton"));
    selection->addWidget(captionFor(interviewChooser_, QStringLiteral("面试名称：")), 0, 0);
    selection->addWidget(interviewChooser_, 0, 1, 1, 3);
    selection->addWidget(captionFor(totalBasedMark_, QStringLiteral("按总分算得分：")), 0, 4);
    selection->addWidget(totalBasedMark_, 0, 5);
    selection->addWidget(saveButton_, 0, 6);
    selection->addWidget(captionFor(subjectChooser_, QStringLiteral("科目：")), 1, 0);
    selection->addWidget(subjectChooser_, 1, 1);
    selection->addWidget(captionFor(candidateChooser_, QStringLiteral("序号：")), 1, 2);
    selection->addWidget(candidateChooser_, 1, 3);
    selection->addWidget(captionFor(itemBasedMark_, QStringLiteral("按要素算得分：")), 1, 4);
    selection->addWidget(itemBasedMark_, 1, 5);
    selection->addWidget(printButton_, 1, 6);
    selection->setColumnStretch(7, 1);
    page->addLayout(selection);
    printModes_ = new PrintModeChooser(this);
    page->addWidget(printModes_);

    marksGrid_ = new MarksGrid(this);
    marksGrid_->setOutlierThreshold(readOutlierThreshold(settings_.programFolder));
    page->addWidget(marksGrid_, 1);
    sendProgress_ = new QProgressBar(this);
    sendProgress_->setObjectName(QStringLiteral("sendProgress"));
    // A forwarded save moves through five steps: forwardToKelvor() accounts for three, and each
    // reply from Kelvor adds one.
    sendProgress_->setRange(0, 5);
    sendProgress_->setValue(0);
    sendProgress_->setFixedHeight(15);
    sendProgress_->setTextVisible(false);
    pendingCount_ = new QLabel(this);
    pendingCount_->setObjectName(QStringLiteral("pendingCount"));
    QFont pendingFont = pendingCount_->font();
    pendingFont.setBold(true);
    pendingCount_->setFont(pendingFont);
    QPalette darkRed = pendingCount_->palette();
    darkRed.setColor(QPalette::WindowText, QColor(160, 0, 0));
    pendingCount_->setPalette(darkRed);
    auto* foot = new QHBoxLayout;
    foot->addWidget(sendProgress_, 1);
    foot->addWidget(pendingCount_);
    page->addLayout(foot);
    tablets_ = new TabletPanel(settings_.programFolder, clock_, this);
    page->addWidget(tablets_);
    tabletLink_ = new TabletGridLink(*tablets_, *marksGrid_, this);

    subjectChooser_->setEnabled(false);
    candidateChooser_->setEnabled(false);
    saveButton_->setEnabled(false);
    printButton_->setEnabled(false);

    // The settings are filled by position, in the order EntryForwarder::Settings declares them;
    // the last three are all int, so two swapped would still compile. The forwarder gets a plain
    // pointer, and db_ stays the owner.
    forwarder_ = new EntryForwarder(
        db_.get(),
        {settings_.programFolder, settings_.entryPort, settings_.connectWaitMs, settings_.quietMs, settings_.retryMs},
        this);
    connect(forwarder_, &EntryForwarder::replyReceived, this, &VoxenWindow::advanceProgress);
    connect(forwarder_, &EntryForwarder::pendingChanged, this, &VoxenWindow::showPending);
    // currentIndexChanged also fires when code changes a box, which is why the handlers block
    // signals while they refill one.
    connect(interviewChooser_, &QComboBox::currentIndexChanged, this, &VoxenWindow::interviewChosen);
    connect(subjectChooser_, &QComboBox::currentIndexChanged, this, &VoxenWindow::subjectChosen);
    connect(candidateChooser_, &QComboBox::currentIndexChanged, this, &VoxenWindow::candidateChosen);
    connect(saveButton_, &QPushButton::clicked, this, &VoxenWindow::saveChosenCandidate);
    connect(printButton_, &QPushButton::clicked, this, &VoxenWindow::printScoreSheet);
    nameReachableControls(this);  // every control named for screen readers (by its caption where it has one)
}

// The base class deletes the child objects after db_ and the other members are gone. Closing here
// ends the connections while everything still exists.
VoxenWindow::~VoxenWindow() {
    countdown_->stopCountdown();
    countdownLink_->close();
    forwarder_->link()->close();
}

int VoxenWindow::progress() const { return sendProgress_->value(); }

int VoxenWindow::pendingSaves() const { return forwarder_->pending(); }

void VoxenWindow::showPending(int count) {
    pendingCount_->setText(count > 0 ? QStringLiteral("待发送 %1").arg(count) : QString());
}

// Fills the interview chooser and codes_ side by side, so the name at position 1 belongs to
// codes_[0]. Run it once: a second call would append the whole list again.
void VoxenWindow::start() {
    if (db_) {
        try {
            const QVector<InterviewInfo> interviews = loadInterviews(*db_);
            const QSignalBlocker block(interviewChooser_);
            for (const InterviewInfo& info : interviews) {
                interviewChooser_->addItem(info.name);
                codes_.push_back(info.code);
            }
        } catch (const DbError& e) {
            Prompt::error(this, e.message());
        }
    }
    showPending(forwarder_->pending());
    // On a database server every save is stored there at once: nothing to forward.
    if (!db_ || !db_->isServer()) forwarder_->open();
}

// Position 3 gives records_[2]. The placeholder, or a box without a selection, makes the index
// negative and the result an empty string, which callers take as no candidate.
QString VoxenWindow::record() const {
    const int index = candidateChooser_->currentIndex() - 1;  // position 0 is the placeholder
    return index >= 0 && index < records_.size() ? records_[index] : QString();
}

void VoxenWindow::closeEvent(QCloseEvent* event) {
    offerUnsavedMarks();
    QWidget::closeEvent(event);
}

// The chooser handlers call this before anything else, because the save uses code_ and sheet_,
// which at that point still belong to the shown candidate. An empty shownRecord_ means there is
// nothing to offer.
void VoxenWindow::offerUnsavedMarks() {
    if (shownRecord_.isEmpty() || !marksDiffer(marksGrid_->markMatrix(), sheet_)) return;
    if (!wantsUnsavedMarksSaved(this, shownNumber_)) return;
    // The boxes may already show the next choice: save the candidate the grid shows.
    const QString shown = shownRecord_;
    // Cleared before the save so that a second call during its dialogs stops at the first check.
    // The copy is needed because saveCandidate() takes a reference, which this clear would
    // otherwise empty.
    shownRecord_.clear();
    saveCandidate(shown);
}

void VoxenWindow::interviewChosen(int index) {
    offerUnsavedMarks();
    shownRecord_.clear();
    tabletLink_->candidateClosed();
    code_.clear();
    {
        // Put back to the placeholder silently: candidateChosen() would otherwise run in the
        // middle of this change, with code_ already empty.
        const QSignalBlocker block(candidateChooser_);
        candidateChooser_->setCurrentIndex(0);
    }
    saveButton_->setEnabled(false);
    printButton_->setEnabled(false);
    printModes_->setModesEnabled(false);
    const QSignalBlocker block(subjectChooser_);
    subjectChooser_->clear();
    subjectChooser_->addItem(kChooseSubject);
    // Index 0 is the placeholder and -1 no selection; both leave code_ empty. Index 2 would pick
    // codes_[1].
    if (index <= 0 || index > codes_.size()) {
        subjectChooser_->setEnabled(false);
        return;
    }
    subjectChooser_->setEnabled(true);
    code_ = codes_[index - 1];
    try {
        subjectChooser_->addItems(loadCandidateSubjects(*db_, code_));
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
}

void VoxenWindow::subjectChosen(int index) {
    offerUnsavedMarks();
    shownRecord_.clear();
    tabletLink_->candidateClosed();
    // clear() moves the index to -1 and the new placeholder moves it to 0; unblocked, each step
    // would run candidateChosen() while the box and records_ are out of step.
    const QSignalBlocker block(candidateChooser_);
    candidateChooser_->clear();
    candidateChooser_->addItem(kChooseCandidate);
    records_.clear();
    // No candidate is chosen now: nothing may be saved or printed under a blank record number.
    saveButton_->setEnabled(false);
    printButton_->setEnabled(false);
    if (index <= 0) {
        candidateChooser_->setEnabled(false);
        return;
    }
    try {
        // The box shows the number while records_ keeps the record, and both must grow together or
        // record() would return another candidate's record.
        for (const CandidateEntry& c : loadSubjectCandidates(*db_, code_, subjectChooser_->currentText())) {
            candidateChooser_->addItem(QString::number(c.number));
            records_.push_back(c.record);
        }
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
    candidateChooser_->setEnabled(true);
}

void VoxenWindow::candidateChosen(int) {
    offerUnsavedMarks();
    shownRecord_.clear();
    const QString candidate = record();
    tabletLink_->candidateClosed();
    if (candidate.isEmpty()) {
        saveButton_->setEnabled(false);
        printButton_->setEnabled(false);
        return;
    }
    try {
        LoadMarksGrid(OpenCandidateMarks(*db_, code_, candidate));
        shownRecord_ = candidate;
        // The number and title are kept from this moment, because the boxes may already show the
        // next choice when unsaved marks are offered later.
        shownNumber_ = candidateChooser_->currentText();
        shownTitle_ = candidateTitle();
        tabletLink_->candidateOpened(sheet_, subjectChooser_->currentText(), shownNumber_);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
}

// Makes the given sheet the baseline that offerUnsavedMarks() compares the grid with. It also runs
// after a save, to show what was stored.
void VoxenWindow::LoadMarksGrid(const MarksSheet& sheet) {
    sheet_ = sheet;
    saveButton_->setEnabled(true);
    printButton_->setEnabled(true);
    totalBasedMark_->setText(sheet.finalMark);
    itemBasedMark_->setText(sheet.structureMark);
    printModes_->setItems(sheet.itemNames);
    marksGrid_->showSheet(sheet);
    printModes_->setModesEnabled(!sheet.itemNames.isEmpty());
}

void VoxenWindow::saveChosenCandidate() {
    const QString candidate = record();
    if (!candidate.isEmpty()) saveCandidate(candidate);
}

// Checks, stores, reloads and then forwards. The candidate is passed in because the chooser may
// already point elsewhere. A refused check returns with the typed marks still in the grid.
void VoxenWindow::saveCandidate(const QString& candidate) {
    // Copied once, so the marks that pass the check are the ones tallied, even if the grid changes
    // while a question is open.
    const QVector<QStringList> marks = marksGrid_->markMatrix();
    if (!marksMayBeSaved(this, marks, sheet_, readOutlierThreshold(settings_.programFolder))) return;
    sendProgress_->setValue(0);
    try {
        const std::optional<InterviewInfo> interview = findInterview(*db_, code_);
        TallyRequest rq;
        rq.interviewCode = code_;
        rq.recordNumber = candidate;
        rq.marks = marks;
        rq.itemWeights = sheet_.itemWeights;
        rq.interviewPercent = interview ? interview->interviewPercent : 0;
        rq.writtenPercent = interview ? interview->writtenPercent : 0;
        rq.change = ChangeSource{clock_.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                 db_->isServer() ? readRoomName(settings_.programFolder) : QStringLiteral("本机"),
                                 QStringLiteral("保存")};
        // Marks a judge sealed on a tablet are journalled with their seat, seal time and reopenings.
        if (const QString tablets = tabletLink_->markSources(); !tablets.isEmpty())
            rq.change->source += QStringLiteral("；") + tablets;
        // Sets the final mark loaded with the sheet against the one this request would give, so
        // the user decides about overwriting before anything is stored.
        if (!overwriteMayGoAhead(this, sheet_.finalMark, markText(tallyPreview(*db_, rq).finalMark))) return;
        if (db_->isServer()) {
            // Stored on the server for every room at once, unless another
            // room saved the candidate since it was opened here.
            rq.seenChange = sheet_.lastChange;
            rq.room = readRoom(settings_.programFolder);
            tallyCandidate(*db_, rq);
            sendProgress_->setValue(5);
        } else {
            // Asked after the user's confirmations, because it may wait for the link. False means
            // this save is dropped, with nothing queued.
            if (!rosterMatchesKelvor(candidate)) return;
            // The stored written mark counts here. The save and its message for
            // Kelvor are kept together: neither exists without the other.
            forwarder_->saveAndQueue(rq, marksGrid_->zeroedColumns(), shownTitle_);
        }
    } catch (const SaveConflict& e) {
        // The next save on a server sends this value as seenChange. The grid is not reloaded, so
        // the typed marks stay for that second try.
        sheet_.lastChange = e.change();  // told; saving again replaces it knowingly
        Prompt::warning(this, e.message());
        return;
    } catch (const DbError& e) {
        Prompt::error(this, QStringLiteral("保存本地时错误：") + e.message());
        return;
    }
    // A separate try, because the save is already stored here. Reloading replaces sheet_, so the
    // next check for unsaved marks starts from what the database now holds.
    try {
        LoadMarksGrid(loadMarksSheet(*db_, code_, candidate));
        tabletLink_->sheetReloaded(sheet_);
    } catch (const DbError& e) {
        Prompt::error(this, QStringLiteral("保存错误：") + e.message());
        return;
    }
    tabletLink_->saved();
    // Forwarding comes last because it may wait for the link; by now the save and its message are
    // in the database, so a missing link does not lose them.
    if (!db_->isServer()) forwardToKelvor();
}

// Before a save, Kelvor is asked whether this room's copy of the subject's
// roster is still its own. A roster changed on Kelvor since the copy is said
// here, and nothing is stored against the old list; the room may join again
// to get the new one. When Kelvor cannot be asked (no link now), the save
// goes ahead as always: Kelvor tallies it again when it arrives.
bool VoxenWindow::rosterMatchesKelvor(const QString& candidate) {
    // The subject is looked up by record rather than read from subjectChooser_, which may already
    // show the next choice when unsaved marks are being saved.
    const QVariant subject = db_->scalar(
        QStringLiteral("select 考试科目 from 评委考生 where 面试代号=? and 自动编号=? and 类别='考生'"), {code_, candidate});
    const std::optional<QString> kelvors = forwarder_->kelvorRosterFingerprint(code_, subject.toString());
    // No answer counts as a match, and the local digest is then not computed.
    if (!kelvors || *kelvors == rosterFingerprint(*db_, code_, subject.toString())) return true;
    const QString outdated =
        QStringLiteral("Kelvor上“%1”科目的考生名单在本考场取得名单之后修改过，本考场的名单已过时，此次没有保存（以免分数记到不对的考生）。")
            .arg(subject.toString());
    // From here on each path returns false: even after a successful rejoin this save is given up,
    // because it was made against the old list.
    if (!Prompt::question(this, outdated + QStringLiteral("\n是否现在重新加入Kelvor，取得新的名单？（本程序随后重新启动）")))
        return false;
    // A join brings a new database file while the unsent messages live in the current one, so they
    // have to reach Kelvor first.
    if (const int waiting = forwarder_->pending(); waiting > 0) {
        Prompt::warning(this, QStringLiteral("还有%1个分数没有送到Kelvor，请等它们送出（窗口下方“待发送”为0）后再重新加入。").arg(waiting));
        return false;
    }
    JoinKelvorDialog join(settings_.programFolder, this);
    join.join(readPeerAddress(settings_.programFolder, kInputIni).section(QLatin1Char(','), 0, 0));
    // A restart is needed because this process still holds the old database and the lists read
    // from it.
    if (Prompt::exec(&join) == QDialog::Accepted) restart_();
    return false;
}

// From 0 the first step makes 1, a successful forward() adds two for 3, and two replies complete
// 5. Without a link the save stays queued for a later attempt.
void VoxenWindow::forwardToKelvor() {
    advanceProgress();
    if (!forwarder_->forward()) {
        Prompt::warning(this, QStringLiteral("启动网络传输失败，请重启程序。"));
        return;
    }
    advanceProgress();  // built
    advanceProgress();  // sent
}

// Further replies, such as those to saves sent again, leave the bar at 5.
void VoxenWindow::advanceProgress() { sendProgress_->setValue(std::min(5, sendProgress_->value() + 1)); }

// Reads the boxes as they stand, which may be ahead of the grid while a choice is changing; saves
// therefore use shownTitle_.
QString VoxenWindow::candidateTitle() const {
    return QStringLiteral("名称：") + interviewChooser_->currentText() + QStringLiteral("；科目：") + subjectChooser_->currentText() +
           QStringLiteral("；序号：") + candidateChooser_->currentText();
}

void VoxenWindow::printScoreSheet() {
    const QString candidate = record();
    if (candidate.isEmpty()) return;
    // A DbError while the sheet is built returns before the notice, so Kelvor is not told of a
    // print that failed this way.
    try {
        const ScoreSheetInput input =
            sheetInputFor(*db_, code_, candidate, *marksGrid_, interviewChooser_->currentText(), subjectChooser_->currentText(),
                          candidateChooser_->currentText(), clock_.now().date());
        previewSheet(this, sealedSheetJob(*db_, code_, candidate, input, *printModes_, clock_.now(),
                                          readSheetSigningSeed(settings_.programFolder)));
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        return;
    }
    // While the link is down nothing is sent and nothing is shown; on a
    // database server there is no link to Kelvor.
    if (!db_->isServer()) forwarder_->sendPrintNotice(candidateTitle());
}

}  // namespace kelvor
