#include "voxen/VoxenWindow.h"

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
    title->setObjectName(QStringLiteral("Label1"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    heading->addWidget(title, 1);
    auto* countdownPanel = new QVBoxLayout;
    checkBox1_ = new QCheckBox(QStringLiteral("允许同步显示倒计时"), this);
    checkBox1_->setObjectName(QStringLiteral("CheckBox1"));
    countdownLink_ = new LinkClient(settings_.countdownPort, this);
    countdown_ = new CountdownStrip(settings_.programFolder, *countdownLink_, settings_.tickIntervalMs, this);
    countdown_->setObjectName(QStringLiteral("Panel5"));
    countdownPanel->addWidget(checkBox1_, 0, Qt::AlignRight);
    countdownPanel->addWidget(countdown_);
    heading->addLayout(countdownPanel);
    page->addLayout(heading);
    new LinkSwitch(checkBox1_, countdownLink_, settings_.programFolder, kTikoraIni,
                   QStringLiteral("连接失败，是否已经运行了显示倒计时程序并拷贝Tikora.ini文件？"), this,
                   LinkSwitch::Kind::ConnectOnly);

    // Selection: interview, subject, candidate, the two results, the buttons.
    auto* selection = new QGridLayout;
    comboBox1_ = chooser(this, QStringLiteral("ComboBox1"), kChooseInterview);
    comboBox1_->setMinimumContentsLength(14);
    comboBox4_ = chooser(this, QStringLiteral("ComboBox4"), kChooseSubject);
    comboBox5_ = chooser(this, QStringLiteral("ComboBox5"), kChooseCandidate);
    comboBox5_->setMinimumContentsLength(4);
    edit4_ = resultBox(this, QStringLiteral("Edit4"));
    edit6_ = resultBox(this, QStringLiteral("Edit6"));
    bitBtn10_ = new QPushButton(QStringLiteral("保存统分"), this);
    bitBtn10_->setObjectName(QStringLiteral("BitBtn10"));
    bitBtn3_ = new QPushButton(QStringLiteral("打印统分"), this);
    bitBtn3_->setObjectName(QStringLiteral("BitBtn3"));
    selection->addWidget(captionFor(comboBox1_, QStringLiteral("面试名称：")), 0, 0);
    selection->addWidget(comboBox1_, 0, 1, 1, 3);
    selection->addWidget(captionFor(edit4_, QStringLiteral("按总分算得分：")), 0, 4);
    selection->addWidget(edit4_, 0, 5);
    selection->addWidget(bitBtn10_, 0, 6);
    selection->addWidget(captionFor(comboBox4_, QStringLiteral("科目：")), 1, 0);
    selection->addWidget(comboBox4_, 1, 1);
    selection->addWidget(captionFor(comboBox5_, QStringLiteral("序号：")), 1, 2);
    selection->addWidget(comboBox5_, 1, 3);
    selection->addWidget(captionFor(edit6_, QStringLiteral("按要素算得分：")), 1, 4);
    selection->addWidget(edit6_, 1, 5);
    selection->addWidget(bitBtn3_, 1, 6);
    selection->setColumnStretch(7, 1);
    page->addLayout(selection);
    printModes_ = new PrintModeChooser(this);
    page->addWidget(printModes_);

    mgrid1_ = new MarksGrid(this);
    mgrid1_->setOutlierThreshold(readOutlierThreshold(settings_.programFolder));
    page->addWidget(mgrid1_, 1);
    progressBar1_ = new QProgressBar(this);
    progressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar1_->setRange(0, 5);
    progressBar1_->setValue(0);
    progressBar1_->setFixedHeight(15);
    progressBar1_->setTextVisible(false);
    label16_ = new QLabel(this);
    label16_->setObjectName(QStringLiteral("Label16"));
    QFont pendingFont = label16_->font();
    pendingFont.setBold(true);
    label16_->setFont(pendingFont);
    QPalette darkRed = label16_->palette();
    darkRed.setColor(QPalette::WindowText, QColor(160, 0, 0));
    label16_->setPalette(darkRed);
    auto* foot = new QHBoxLayout;
    foot->addWidget(progressBar1_, 1);
    foot->addWidget(label16_);
    page->addLayout(foot);
    tablets_ = new TabletPanel(settings_.programFolder, clock_, this);
    page->addWidget(tablets_);
    tabletLink_ = new TabletGridLink(*tablets_, *mgrid1_, this);

    comboBox4_->setEnabled(false);
    comboBox5_->setEnabled(false);
    bitBtn10_->setEnabled(false);
    bitBtn3_->setEnabled(false);

    forwarder_ = new EntryForwarder(
        db_.get(),
        {settings_.programFolder, settings_.entryPort, settings_.connectWaitMs, settings_.quietMs, settings_.retryMs},
        this);
    connect(forwarder_, &EntryForwarder::replyReceived, this, &VoxenWindow::advanceProgress);
    connect(forwarder_, &EntryForwarder::pendingChanged, this, &VoxenWindow::showPending);
    connect(comboBox1_, &QComboBox::currentIndexChanged, this, &VoxenWindow::ComboBox1Change);
    connect(comboBox4_, &QComboBox::currentIndexChanged, this, &VoxenWindow::ComboBox4Change);
    connect(comboBox5_, &QComboBox::currentIndexChanged, this, &VoxenWindow::ComboBox5Change);
    connect(bitBtn10_, &QPushButton::clicked, this, &VoxenWindow::BitBtn10Click);
    connect(bitBtn3_, &QPushButton::clicked, this, &VoxenWindow::BitBtn3Click);
    nameReachableControls(this);  // every control named for screen readers (by its caption where it has one)
}

VoxenWindow::~VoxenWindow() {
    countdown_->stopCountdown();
    countdownLink_->close();
    forwarder_->link()->close();
}

int VoxenWindow::progress() const { return progressBar1_->value(); }

int VoxenWindow::pendingSaves() const { return forwarder_->pending(); }

void VoxenWindow::showPending(int count) {
    label16_->setText(count > 0 ? QStringLiteral("待发送 %1").arg(count) : QString());
}

void VoxenWindow::start() {
    if (db_) {
        try {
            const QVector<InterviewInfo> interviews = loadInterviews(*db_);
            const QSignalBlocker block(comboBox1_);
            for (const InterviewInfo& info : interviews) {
                comboBox1_->addItem(info.name);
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

QString VoxenWindow::record() const {
    const int index = comboBox5_->currentIndex() - 1;  // position 0 is the placeholder
    return index >= 0 && index < records_.size() ? records_[index] : QString();
}

void VoxenWindow::closeEvent(QCloseEvent* event) {
    offerUnsavedMarks();
    QWidget::closeEvent(event);
}

void VoxenWindow::offerUnsavedMarks() {
    if (shownRecord_.isEmpty() || !marksDiffer(mgrid1_->markMatrix(), sheet_)) return;
    if (!wantsUnsavedMarksSaved(this, shownNumber_)) return;
    // The boxes may already show the next choice: save the candidate the grid shows.
    const QString shown = shownRecord_;
    shownRecord_.clear();
    saveCandidate(shown);
}

void VoxenWindow::ComboBox1Change(int index) {
    offerUnsavedMarks();
    shownRecord_.clear();
    tabletLink_->candidateClosed();
    code_.clear();
    {
        const QSignalBlocker block(comboBox5_);
        comboBox5_->setCurrentIndex(0);
    }
    bitBtn10_->setEnabled(false);
    bitBtn3_->setEnabled(false);
    printModes_->setModesEnabled(false);
    const QSignalBlocker block(comboBox4_);
    comboBox4_->clear();
    comboBox4_->addItem(kChooseSubject);
    if (index <= 0 || index > codes_.size()) {
        comboBox4_->setEnabled(false);
        return;
    }
    comboBox4_->setEnabled(true);
    code_ = codes_[index - 1];
    try {
        comboBox4_->addItems(loadCandidateSubjects(*db_, code_));
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
}

void VoxenWindow::ComboBox4Change(int index) {
    offerUnsavedMarks();
    shownRecord_.clear();
    tabletLink_->candidateClosed();
    const QSignalBlocker block(comboBox5_);
    comboBox5_->clear();
    comboBox5_->addItem(kChooseCandidate);
    records_.clear();
    // No candidate is chosen now: nothing may be saved or printed under a blank record number.
    bitBtn10_->setEnabled(false);
    bitBtn3_->setEnabled(false);
    if (index <= 0) {
        comboBox5_->setEnabled(false);
        return;
    }
    try {
        for (const CandidateEntry& c : loadSubjectCandidates(*db_, code_, comboBox4_->currentText())) {
            comboBox5_->addItem(QString::number(c.number));
            records_.push_back(c.record);
        }
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
    comboBox5_->setEnabled(true);
}

void VoxenWindow::ComboBox5Change(int) {
    offerUnsavedMarks();
    shownRecord_.clear();
    const QString candidate = record();
    tabletLink_->candidateClosed();
    if (candidate.isEmpty()) {
        bitBtn10_->setEnabled(false);
        bitBtn3_->setEnabled(false);
        return;
    }
    try {
        LoadMarksGrid(OpenCandidateMarks(*db_, code_, candidate));
        shownRecord_ = candidate;
        shownNumber_ = comboBox5_->currentText();
        shownTitle_ = candidateTitle();
        tabletLink_->candidateOpened(sheet_, comboBox4_->currentText(), shownNumber_);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
}

void VoxenWindow::LoadMarksGrid(const MarksSheet& sheet) {
    sheet_ = sheet;
    bitBtn10_->setEnabled(true);
    bitBtn3_->setEnabled(true);
    edit4_->setText(sheet.finalMark);
    edit6_->setText(sheet.structureMark);
    printModes_->setItems(sheet.itemNames);
    mgrid1_->showSheet(sheet);
    printModes_->setModesEnabled(!sheet.itemNames.isEmpty());
}

void VoxenWindow::BitBtn10Click() {
    const QString candidate = record();
    if (!candidate.isEmpty()) saveCandidate(candidate);
}

void VoxenWindow::saveCandidate(const QString& candidate) {
    const QVector<QStringList> marks = mgrid1_->markMatrix();
    if (!marksMayBeSaved(this, marks, sheet_, readOutlierThreshold(settings_.programFolder))) return;
    progressBar1_->setValue(0);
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
        if (!overwriteMayGoAhead(this, sheet_.finalMark, markText(tallyPreview(*db_, rq).finalMark))) return;
        if (db_->isServer()) {
            // Stored on the server for every room at once, unless another
            // room saved the candidate since it was opened here.
            rq.seenChange = sheet_.lastChange;
            rq.room = readRoom(settings_.programFolder);
            tallyCandidate(*db_, rq);
            progressBar1_->setValue(5);
        } else {
            // The stored written mark counts here. The save and its message for
            // Kelvor are kept together: neither exists without the other.
            forwarder_->saveAndQueue(rq, mgrid1_->zeroedColumns(), shownTitle_);
        }
    } catch (const SaveConflict& e) {
        sheet_.lastChange = e.change();  // told; saving again replaces it knowingly
        Prompt::warning(this, e.message());
        return;
    } catch (const DbError& e) {
        Prompt::error(this, QStringLiteral("保存本地时错误：") + e.message());
        return;
    }
    try {
        LoadMarksGrid(loadMarksSheet(*db_, code_, candidate));
        tabletLink_->sheetReloaded(sheet_);
    } catch (const DbError& e) {
        Prompt::error(this, QStringLiteral("保存错误：") + e.message());
        return;
    }
    tabletLink_->saved();
    if (!db_->isServer()) forwardToKelvor();
}

void VoxenWindow::forwardToKelvor() {
    advanceProgress();
    if (!forwarder_->forward()) {
        Prompt::warning(this, QStringLiteral("启动网络传输失败，请重启程序。"));
        return;
    }
    advanceProgress();  // built
    advanceProgress();  // sent
}

void VoxenWindow::advanceProgress() { progressBar1_->setValue(std::min(5, progressBar1_->value() + 1)); }

QString VoxenWindow::candidateTitle() const {
    return QStringLiteral("名称：") + comboBox1_->currentText() + QStringLiteral("；科目：") + comboBox4_->currentText() +
           QStringLiteral("；序号：") + comboBox5_->currentText();
}

void VoxenWindow::BitBtn3Click() {
    const QString candidate = record();
    if (candidate.isEmpty()) return;
    try {
        const ScoreSheetInput input =
            sheetInputFor(*db_, code_, candidate, *mgrid1_, comboBox1_->currentText(), comboBox4_->currentText(),
                          comboBox5_->currentText(), clock_.now().date());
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
