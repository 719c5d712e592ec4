/*
 * Runs the display window and turns what TCP clients send into texts for a subclass. start()
 * publishes the address, opens the port, may begin the joining, and then sets up translucency,
 * tray icon and start-up notice. Each accepted socket owns a MessageFramer that cuts its bytes
 * into texts, which are decoded from GBK, trimmed and passed to messageReceived(). The sockets are
 * numbered from one shared activity counter, which decides who gives way when the limit is
 * reached. joinAs() and setJoinSearch() must come before start(), which reads their values once.
 */
#include "display/DisplayFrame.h"

#include "display/ScreenJoining.h"
#include "links/Gbk.h"
#include "links/LinkClient.h"
#include "links/LocalAddressList.h"
#include "links/PeerIni.h"
#include "ui/Prompt.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <algorithm>

namespace kelvor {

namespace {

constexpr int kTranslucent = 160;
constexpr int kOpaque = 255;

}  // namespace

DisplayFrame::DisplayFrame(Settings settings, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), settings_(std::move(settings)), server_(new QTcpServer(this)) {
    setObjectName(QStringLiteral("TForm1"));
    // Without a primary screen the window keeps its default geometry.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("displayPanel"));
    panel_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_, 1);
    joinCodes_ = new QLabel(this);
    joinCodes_->setObjectName(QStringLiteral("joinCodes"));
    joinCodes_->setAccessibleName(QStringLiteral("加入码"));
    joinCodes_->setAlignment(Qt::AlignCenter);
    joinCodes_->setStyleSheet(QStringLiteral("QLabel { background: #202020; color: #ffd54f; padding: 12px; }"));
    QFont codeFont = joinCodes_->font();
    codeFont.setPointSizeF(codeFont.pointSizeF() * 2.2);
    joinCodes_->setFont(codeFont);
    joinCodes_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // A hidden widget takes no room in the layout, so the panel fills the window until there are
    // codes to show.
    joinCodes_->hide();
    layout->addWidget(joinCodes_);

    menu_ = new QMenu(this);
    hideAction_ = menu_->addAction(QStringLiteral("隐藏程序"), this, &DisplayFrame::ToggleWindowShown);
    hideAction_->setObjectName(QStringLiteral("hideAction"));
    // The text names the state a click leads to, not the present one. It fits from the beginning
    // because start() makes the window translucent.
    translucentAction_ = menu_->addAction(QStringLiteral("常规显示"), this, &DisplayFrame::toggleTranslucent);
    translucentAction_->setObjectName(QStringLiteral("translucentAction"));
    menu_->addSeparator()->setObjectName(QStringLiteral("menuSeparator"));
    QAction* close = menu_->addAction(QStringLiteral("关闭程序"), this, &QWidget::close);
    close->setObjectName(QStringLiteral("closeAction"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menu_->popup(mapToGlobal(at)); });

    connect(server_, &QTcpServer::newConnection, this, &DisplayFrame::acceptSenders);
}

// Every sender gets in: at the bound, the connection silent for longest
// makes room (the sending program reconnects and must always find a place);
// a connection that brings no complete text for the idle interval is closed.
void DisplayFrame::acceptSenders() {
    // Each socket carries the number of its latest activity in this property, so the lowest number
    // marks the one silent for longest.
    static const char* const kActivity = "kelvorActivity";
    while (QTcpSocket* client = server_->nextPendingConnection()) {
        QList<QTcpSocket*> open;
        // The server is the parent of the sockets it hands out, so its direct children are the
        // connections. Closed ones may still wait there for deleteLater(), which is why the state
        // is tested too.
        for (QTcpSocket* other : server_->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
            if (other != client && other->state() == QAbstractSocket::ConnectedState) open << other;
        // With a limit of 3 and three others open, the one with the lowest number goes and the
        // newcomer is again the third. The limit has to be at least 1, because the choice below
        // needs a list that is not empty.
        if (open.size() >= settings_.maxConnections) {
            QTcpSocket* stalest = *std::min_element(open.begin(), open.end(), [](QTcpSocket* a, QTcpSocket* b) {
                return a->property(kActivity).toULongLong() < b->property(kActivity).toULongLong();
            });
            // The reset comes first because abort() emits disconnected at once.
            if (auto* framer = stalest->findChild<MessageFramer*>()) framer->reset();
            stalest->abort();
        }
        // If a connection was dropped above, its disconnected handler has already lowered
        // clients_, so the count stays in step.
        ++clients_;
        client->setProperty(kActivity, ++activity_);
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            --clients_;
            client->deleteLater();
        });
        // The framer is a child of its socket: it is deleted with it, and findChild() above can
        // reach it.
        auto* framer = new MessageFramer(client, settings_.cutter,
                                         {limits::kLinkMessageBytes, settings_.quietMs, settings_.idleMs});
        connect(framer, &MessageFramer::message, this, [this, client](const QByteArray& text) {
            ++reads_;
            client->setProperty(kActivity, ++activity_);
            messageReceived(trimControl(fromGbk(text)));
        });
        // abort() runs the disconnected handler, which only schedules the deletion, so the framer
        // outlives its own signal.
        connect(framer, &MessageFramer::idle, client, [framer, client] {
            framer->reset();
            client->abort();
        });
    }
}

DisplayFrame::~DisplayFrame() {
    server_->close();
    if (tray_) tray_->hide();
}

void DisplayFrame::start() {
    // This must be tested before PublishAddressAndListen(), which writes the INI file; afterwards
    // a first start would look like a later one.
    const bool firstStart = !QFileInfo::exists(QDir(settings_.programFolder).filePath(settings_.iniFileName));
    PublishAddressAndListen();
    if (firstStart && !joinKind_.isEmpty()) {
        joining_ = new ScreenJoining(joinKind_, settings_.programFolder, settings_.iniFileName, joinCodes_, this);
        // The search settings go in before start(), which sends the first search at once.
        joining_->setSearch(joinPort_, joinTargets_, joinEveryMs_);
        joining_->start();
    }
    translucent_ = SetWindowOpacity(kTranslucent);
    addTrayIcon();
    // Neither start-up message waits for a person: an unattended display PC runs on.
    Prompt::notice(this, settings_.instructions);
}

void DisplayFrame::setJoinSearch(quint16 port, QList<QHostAddress> targets, int everyMs) {
    joinPort_ = port;
    joinTargets_ = std::move(targets);
    joinEveryMs_ = everyMs;
}

// 0 means that the server is not listening, for instance because the port was taken.
quint16 DisplayFrame::listeningPort() const { return server_->isListening() ? server_->serverPort() : 0; }

void DisplayFrame::addTrayIcon() {
    // Some desktops have no tray: say so once, then go on with the context menu alone.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Prompt::notice(this, QStringLiteral("托盘图标装载错误，退出后重试。"), Prompt::NoticeKind::Warning);
        // tray_ stays null from here on, which is why the destructor tests it.
        return;
    }
    tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    tray_->setToolTip(settings_.trayTip.left(63));
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger) return;
        // A click on the icon brings a visible window forward instead of hiding it; only a hidden
        // one is toggled.
        if (isVisible())
            activate();
        else
            ToggleWindowShown();
    });
    tray_->show();
}

void DisplayFrame::PublishAddressAndListen() {
    writePeerAddress(settings_.programFolder, settings_.iniFileName, LocalAddressList());
    server_->listen(QHostAddress::Any, settings_.port);  // a taken port leaves the display without messages
}

bool DisplayFrame::SetWindowOpacity(int alpha) {
    // Qt takes the opacity as 0.0 to 1.0, so 160 becomes about 0.63 and 255 becomes 1.0.
    setWindowOpacity(alpha / 255.0);
    return true;
}

void DisplayFrame::toggleTranslucent() {
    if (translucent_) {
        if (SetWindowOpacity(kOpaque)) {
            translucent_ = false;
            translucentAction_->setText(QStringLiteral("透明显示"));
        }
    } else {
        translucent_ = SetWindowOpacity(kTranslucent);
        if (translucent_) translucentAction_->setText(QStringLiteral("常规显示"));
    }
}

void DisplayFrame::ToggleWindowShown() {
    // The text is chosen before the visibility changes: a window still visible here is about to be
    // hidden, so the entry must then offer to show it.
    hideAction_->setText(isVisible() ? QStringLiteral("显示程序(&S)") : QStringLiteral("隐藏程序(&H)"));
    setVisible(!isVisible());
    if (isVisible()) activate();
}

// A minimized window is restored first, since raising it alone would not bring it back; show()
// covers a window that was hidden.
void DisplayFrame::activate() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void DisplayFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutLabels();
}

void DisplayFrame::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget::mouseDoubleClickEvent(event);
    ToggleWindowShown();
}

}  // namespace kelvor
