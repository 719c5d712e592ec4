#include "tablet/TabletServer.h"

#include "store/Clock.h"
#include "store/Limits.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPointer>
#include <QTimer>

#include <QWebSocket>

// The page's files are compiled into this static library: registered by hand.
static void registerPageFiles() {
    Q_INIT_RESOURCE(page);
}

namespace kelvor {

namespace {

enum class HeadVerdict { NeedMore, Plain, Upgrade, Refused };

// What the bytes a connection has sent so far say of its request head: the
// page only ever GETs its files or opens its WebSocket, so anything longer,
// any other method and any body is refused before the HTTP server sees it.
HeadVerdict judgeHead(const QByteArray& buffered) {
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) return buffered.size() > limits::kTabletRequestHeadBytes ? HeadVerdict::Refused : HeadVerdict::NeedMore;
    if (end > limits::kTabletRequestHeadBytes || !buffered.startsWith("GET ")) return HeadVerdict::Refused;
    const QByteArray head = buffered.left(end).toLower();
    if (head.contains("\ncontent-length:") || head.contains("\ntransfer-encoding:")) return HeadVerdict::Refused;
    return head.contains("\nupgrade: websocket") ? HeadVerdict::Upgrade : HeadVerdict::Plain;
}

QByteArray pageFile(const QString& name) {
    QFile file(QStringLiteral(":/tablet/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QHttpServerResponse pageResponse(const QString& name, const QByteArray& type) {
    QHttpServerResponse response(type, pageFile(name));
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("Content-Security-Policy",
                       "default-src 'self'; connect-src 'self' ws: wss:; img-src 'self' data:; frame-ancestors 'none'");
    return response;
}

}  // namespace

// Checks each request head as it arrives, ahead of the HTTP server (whose
// read handler is connected after this one), and stops checking once the
// connection became a WebSocket, whose frames the socket bounds itself.
class GuardedTcpServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The HTTP server takes every signal off a socket it hands to the
        // WebSocket side (which then owns it), so open connections are
        // counted from the sockets themselves: those still there and connected.
        open_.removeIf([](const QPointer<QTcpSocket>& s) {
            return !s || s->state() == QAbstractSocket::UnconnectedState;
        });
        if (open_.size() >= TabletServer::kConnections) {
            refuse(socket, "503 Service Unavailable", QStringLiteral("连接太多，请稍后再试。"));
            return;
        }
        open_ << socket;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [socket] {
            if (socket->property("kelvorUpgraded").toBool()) return;
            switch (judgeHead(socket->peek(limits::kTabletRequestHeadBytes + 4096))) {
            case HeadVerdict::Refused:
                refuse(socket, "400 Bad Request", QStringLiteral("请求过大或格式不对，已拒绝。"));
                break;
            case HeadVerdict::Upgrade:
                socket->setProperty("kelvorUpgraded", true);
                break;
            case HeadVerdict::NeedMore:
            case HeadVerdict::Plain:
                break;
            }
        });
        addPendingConnection(socket);
    }

private:
    static void refuse(QTcpSocket* socket, const QByteArray& status, const QString& text) {
        socket->readAll();  // the HTTP server's handler finds nothing to read
        const QByteArray body = text.toUtf8();
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater, Qt::UniqueConnection);
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
    }

    QList<QPointer<QTcpSocket>> open_;
};

TabletServer::TabletServer(TabletDesk& desk, const Clock& clock, QObject* parent)
    : QObject(parent), desk_(desk), clock_(clock), ping_(new QTimer(this)) {
    registerPageFiles();
    connect(ping_, &QTimer::timeout, this, &TabletServer::sweep);
    connect(&desk_, &TabletDesk::send, this, &TabletServer::sendTo);
    connect(&desk_, &TabletDesk::closeConnection, this, &TabletServer::closeConnection);
}

TabletServer::~TabletServer() {
    stop();
}

bool TabletServer::listen(const QHostAddress& address, quint16 port, QString* message) {
    stop();
    http_ = std::make_unique<QHttpServer>();
    http_->route(QStringLiteral("/"), [] { return pageResponse(QStringLiteral("index.html"), "text/html; charset=utf-8"); });
    http_->route(QStringLiteral("/app.js"),
                 [] { return pageResponse(QStringLiteral("app.js"), "text/javascript; charset=utf-8"); });
    http_->route(QStringLiteral("/style.css"),
                 [] { return pageResponse(QStringLiteral("style.css"), "text/css; charset=utf-8"); });
    // The HTTP server hands a WebSocket on only where a route handled the
    // upgrade request and wrote nothing (the responder form, left silent).
    http_->route(QStringLiteral("/ws"), [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        if (request.value(QByteArrayLiteral("upgrade")).toLower() != QByteArrayLiteral("websocket"))
            responder.write(QHttpServerResponder::StatusCode::NotFound);
    });
    connect(http_.get(), &QAbstractHttpServer::newWebSocketConnection, this, &TabletServer::acceptWebSockets);
    tcp_ = new GuardedTcpServer(http_.get());
    if (!tcp_->listen(address, port)) {
        if (message)
            *message = QStringLiteral("评委平板服务不能在端口%1上启动（端口可能已被占用）。").arg(port);
        http_.reset();
        return false;
    }
    http_->bind(tcp_);
    ping_->start(pingMs_);
    return true;
}

void TabletServer::stop() {
    ping_->stop();
    for (auto& [c, socket] : sockets_) {
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        desk_.disconnected(c);
    }
    sockets_.clear();
    http_.reset();
}

bool TabletServer::isListening() const {
    return tcp_ && tcp_->isListening();
}

quint16 TabletServer::port() const {
    return tcp_ ? tcp_->serverPort() : 0;
}

void TabletServer::setPingInterval(int ms) {
    pingMs_ = ms;
    if (ping_->isActive()) ping_->start(pingMs_);
}

void TabletServer::acceptWebSockets() {
    while (http_ && http_->hasPendingWebSocketConnections()) {
        QWebSocket* socket = http_->nextPendingWebSocketConnection().release();
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(limits::kTabletMessageBytes);
        socket->setMaxAllowedIncomingMessageSize(limits::kTabletMessageBytes);
        const TabletDesk::Connection c = next_++;
        sockets_[c] = socket;
        desk_.connected(c);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, c](const QString& text) { desk_.receive(c, text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, c](const QByteArray&) { desk_.receive(c, QByteArray("binary")); });
        connect(socket, &QWebSocket::pong, this, [this, c] { desk_.heard(c); });
        connect(socket, &QWebSocket::disconnected, this, [this, c] {
            auto it = sockets_.find(c);
            if (it == sockets_.end()) return;
            if (it->second) it->second->deleteLater();
            sockets_.erase(it);
            desk_.disconnected(c);
        });
    }
}

void TabletServer::sendTo(TabletDesk::Connection c, const QByteArray& text) {
    auto it = sockets_.find(c);
    if (it != sockets_.end() && it->second) it->second->sendTextMessage(QString::fromUtf8(text));
}

void TabletServer::closeConnection(TabletDesk::Connection c) {
    auto it = sockets_.find(c);
    if (it != sockets_.end() && it->second) it->second->close(QWebSocketProtocol::CloseCodeNormal);
}

void TabletServer::sweep() {
    for (TabletDesk::Connection c : desk_.silentSince(clock_.now().addMSecs(-3 * pingMs_))) {
        auto it = sockets_.find(c);
        if (it != sockets_.end() && it->second) it->second->abort();  // the disconnected handler forgets it
    }
    for (auto& [c, socket] : sockets_)
        if (socket) socket->ping();
}

}  // namespace kelvor
