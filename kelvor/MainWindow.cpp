#include "kelvor/MainWindow.h"

#include "entry/JournalHeadKeeper.h"
#include "ui/AccessibleNames.h"

#include "store/Database.h"
#include "entry/CountdownStrip.h"
#include "entry/EntryServer.h"
#include "exchange/ExchangeTab.h"
#include "exchange/JournalHeadFile.h"
#include "kelvor/HelpTab.h"
#include "ui/LinkSwitch.h"
#include "results/ResultsTab.h"
#include "roster/RosterTab.h"
#include "entry/ScoreEntryTab.h"
#include "setup/SetupTab.h"
#include "ui/WorkbenchContext.h"
#include "links/DisplayMessage.h"
#include "links/LinkClient.h"
#include "links/PeerIni.h"
#include "ui/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kelvor {

namespace {

constexpr int kTitleHeight = 41;
constexpr int kStripWidth = 321;
constexpr int kStripHeight = 30;
constexpr int kStripRightOffset = 333;

QFrame* makeStrip(QWidget* parent, const QString& objectName) {
    auto* strip = new QFrame(parent);
    strip->setObjectName(objectName);
    strip->setFixedSize(kStripWidth, kStripHeight);
    strip->hide();
    return strip;
}

}  // namespace

MainWindow::MainWindow(WorkbenchContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Kelvor V" KELVOR_VERSION));
    resize(firstSize());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        resize(firstSize().boundedTo(screen->availableGeometry().size()));
        move(screen->availableGeometry().center() - rect().center());
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* titleStrip = new QFrame(this);
    titleStrip->setObjectName(QStringLiteral("titleStrip"));
    titleStrip->setFixedHeight(kTitleHeight);
    titleStrip->setFrameShape(QFrame::StyledPanel);
    title_ = new QLabel(QStringLiteral("Kelvor"), titleStrip);
    title_->setObjectName(QStringLiteral("programTitle"));
    title_->setAlignment(Qt::AlignCenter);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(21);
    title_->setFont(titleFont);
    auto* titleLayout = new QHBoxLayout(titleStrip);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(title_);
    layout->addWidget(titleStrip);

    pageControl_ = new QTabWidget(this);
    pageControl_->setObjectName(QStringLiteral("tabs"));
    pageControl_->tabBar()->setAccessibleName(QStringLiteral("功能页"));
    layout->addWidget(pageControl_, 1);
    setupTab_ = new SetupTab(context_, pageControl_);
    pageControl_->addTab(setupTab_, QStringLiteral("设定面试结构"));
    rosterTab_ = new RosterTab(context_, pageControl_);
    pageControl_->addTab(rosterTab_, QStringLiteral("录入评委考生"));
    scoreEntryTab_ = new ScoreEntryTab(context_, pageControl_);
    pageControl_->addTab(scoreEntryTab_, QStringLiteral("评分录入界面"));
    displayTypeStrip_ = makeStrip(this, QStringLiteral("displayTypeStrip"));
    resultsTab_ = new ResultsTab(context_, pageControl_, displayTypeStrip_);
    pageControl_->addTab(resultsTab_, QStringLiteral("成绩显示打印"));
    exchangeTab_ = new ExchangeTab(context_, pageControl_);
    if (!context_.readArchiveHead)
        context_.readArchiveHead = [context = &context_](const QString& archive) {
            return readArchiveJournalHead(archive, context->archivePassword);
        };
    pageControl_->addTab(exchangeTab_, QStringLiteral("数据导入导出"));
    connect(exchangeTab_, &ExchangeTab::interviewImported, setupTab_, &SetupTab::appendInterview);
    connect(exchangeTab_, &ExchangeTab::databaseRestored, this, [this] {
        setupTab_->LoadInterviewList();
        pageControl_->setCurrentIndex(SetupPage);
    });
    helpTab_ = new HelpTab(context_, pageControl_);
    pageControl_->addTab(helpTab_, QStringLiteral("程序使用说明"));

    // The two strips float over the right end of the tab row.
    countdownLink_ = new LinkClient(context_.links.countdownPort, this);
    countdownStrip_ = new CountdownStrip(context_.programFolder, *countdownLink_, context_.links.tickIntervalMs, this);
    countdownStrip_->setObjectName(QStringLiteral("countdownStrip"));
    countdownStrip_->setFixedSize(std::max(kStripWidth, countdownStrip_->sizeHint().width()), kStripHeight);
    countdownStrip_->hide();
    new LinkSwitch(setupTab_->countdownSwitch(), countdownLink_, context_.programFolder, kTikoraIni,
                   QStringLiteral("连接失败，是否已经运行了显示倒计时程序并拷贝Tikora.ini文件？"), this,
                   LinkSwitch::Kind::OnOff, context_.links.reopenMs);

    // Every save is announced on the score display while its link is connected.
    displayLink_ = new LinkClient(context_.links.displayPort, this);
    new LinkSwitch(setupTab_->displaySwitch(), displayLink_, context_.programFolder, kShowIni,
                   QStringLiteral("连接失败，是否已经运行了显示成绩程序并拷贝Show.ini文件？"), this,
                   LinkSwitch::Kind::OnOff, context_.links.reopenMs);
    connect(scoreEntryTab_, &ScoreEntryTab::candidateSaved, this,
            [this](const DisplayLine& line, const QString& number) {
                if (displayLink_->isConnected())
                    displayLink_->send(displayMessage(line.heading, number, line.score));
            });

    EntryServerLimits entryLimits;
    entryLimits.admissionMs = context_.links.entryAdmissionMs;
    entryServer_ = new EntryServer(context_.programFolder, context_.links.entryPort, context_.clock,
                                   context_.openConnection, this, entryLimits);
    connect(entryServer_, &EntryServer::logLine, scoreEntryTab_, &ScoreEntryTab::addEntryLogLine);
    // Every save, typed here or sent from another room, reaches an open results grid.
    connect(entryServer_, &EntryServer::resultsChanged, resultsTab_, &ResultsTab::resultsChangedHere);
    connect(scoreEntryTab_, &ScoreEntryTab::candidateSaved, resultsTab_, &ResultsTab::resultsChangedHere);
    // The journal's newest head is kept outside the database a moment after
    // each change (and at start), so that a journal cut short later is seen.
    journalHeads_ = new JournalHeadKeeper(context_.db, context_.programFolder, this);
    journalHeads_->keep();
    connect(scoreEntryTab_, &ScoreEntryTab::candidateSaved, journalHeads_, &JournalHeadKeeper::changed);
    connect(entryServer_, &EntryServer::resultsChanged, journalHeads_, &JournalHeadKeeper::changed);
    connect(exchangeTab_, &ExchangeTab::databaseRestored, journalHeads_, &JournalHeadKeeper::restart);
    connect(exchangeTab_, &ExchangeTab::databaseRestored, entryServer_, &EntryServer::dropConnection);
    connect(setupTab_, &SetupTab::databaseKeyChanged, entryServer_, &EntryServer::dropConnection);
    connect(setupTab_, &SetupTab::databaseFileReplacing, entryServer_, &EntryServer::dropConnection);
    connect(setupTab_->entryServerSwitch(), &QCheckBox::clicked, this, &MainWindow::entryServerSwitched);

    connect(pageControl_, &QTabWidget::currentChanged, this, &MainWindow::tabChosen);
    FormResize();
    nameReachableControls(this);  // every control named for screen readers (by its caption where it has one)
}

void MainWindow::entryServerSwitched(bool ticked) {
    if (!ticked) {
        scoreEntryTab_->setEntryLogVisible(false);
        entryServer_->stop();
        return;
    }
    if (!entryServer_->isListening() && entryServer_->start())
        Prompt::information(this, QStringLiteral(
            "\r\n程序说明：\r\n\r\n　　请将目录中生成的“Input.ini”文件和“Data.mdb”文件拷贝到Kelvor\r\n\r\n"
            "录分客户端程序所在目录，然后再运行录分客户端程序。\r\n"));
    if (entryServer_->isListening()) {
        scoreEntryTab_->setEntryLogVisible(true);
    } else {
        Prompt::warning(this, QStringLiteral("无法启动服务器程序，请重试？"));
        setupTab_->entryServerSwitch()->setChecked(false);
    }
}

// The end of the program: stop a running countdown and close the links.
MainWindow::~MainWindow() {
    countdownStrip_->stopCountdown();
    countdownLink_->close();
    displayLink_->close();
    entryServer_->stop();
}

void MainWindow::LoadInterviewList() {
    setupTab_->LoadInterviewList();
    helpTab_->showManualWhenReady();
    pageControl_->setCurrentIndex(SetupPage);
}

void MainWindow::tabChosen(int index) {
    countdownStrip_->hide();
    displayTypeStrip_->hide();
    if (switchingBack_ || index == HelpPage) return;
    if (!context_.chooseMode && index > SetupPage) {
        switchingBack_ = true;
        pageControl_->setCurrentIndex(SetupPage);
        switchingBack_ = false;
        Prompt::information(this, QStringLiteral("请先选择或输入面试的名称和结构内容！"));
        return;
    }
    switch (index) {
    case RosterPage:
        rosterTab_->enterTab();
        break;
    case ScoreEntryPage:
        countdownStrip_->show();
        countdownStrip_->raise();
        scoreEntryTab_->enterTab();
        break;
    case ExchangePage:
        exchangeTab_->enterTab();
        break;
    case ResultsPage:
        displayTypeStrip_->show();
        displayTypeStrip_->raise();
        rosterTab_->LoadSubjectList(rosterTab_->subjectBox()->currentText());
        resultsTab_->enterTab();
        break;
    default:
        break;
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

// The strips sit at the right end of the title strip, the window's top-right
// corner, where they cover neither the title nor the tab captions.
void MainWindow::FormResize() {
    const int top = (kTitleHeight - kStripHeight) / 2;
    const int margin = kStripRightOffset - kStripWidth;
    countdownStrip_->move(width() - countdownStrip_->width() - margin, top);
    displayTypeStrip_->move(width() - displayTypeStrip_->width() - margin, top);
}

}  // namespace kelvor
