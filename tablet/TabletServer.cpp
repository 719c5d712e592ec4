/*
 * Accepts the tablets' connections, answers each with a page file or turns it into a WebSocket,
 * and passes messages between the sockets and the desk. Each connection gets a number and an entry
 * in pages_, and everything else refers to it by that number. Incoming bytes go through read to
 * readHead until the request is whole, and after a WebSocket opens through readFrames to the desk.
 * The desk answers by signals, which may arrive while one of its own methods is still being called
 * from here, so entries are looked up again after such calls. Entries are erased only by forget,
 * which runs from the event loop, or by stop.
 */
#include "tablet/TabletServer.h"

#include "store/Clock.h"
#include "store/Limits.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

// The page's files are compiled into this static library: registered by hand.
static void registerPageFiles() {
    // This macro may not be used inside a namespace, so the function stands outside kelvor.
    Q_INIT_RESOURCE(page);
}

namespace kelvor {

namespace {

// What a connection reads at most in one turn of its handler.
constexpr qint64 kReadChunkBytes = 64 * 1024;

struct PageFile {
    const char* path;
    const char* resource;
    const char* type;
};
constexpr PageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/style.css", "style.css", "text/css; charset=utf-8"},
};

QByteArray pageFile(const char* name) {
    QFile file(QStringLiteral(":/tablet/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isWebSocketKey(const QByteArray& key) {
    // Sixteen bytes in Base64 take 24 characters, padding included. Invalid text makes the
    // decoding return an empty array, so it fails the size test too.
    return key.size() == 24 && QByteArray::fromBase64(key, QByteArray::AbortOnBase64DecodingErrors).size() == 16;
}

}  // namespace

TabletServer::TabletServer(TabletDesk& desk, const Clock& clock, QObject* parent, TabletServerLimits limits)
    : QObject(parent), desk_(desk), clock_(clock), limits_(limits), ping_(new QTimer(this)) {
    // The resources must be registered before pageFile can open them.
    registerPageFiles();
    connect(ping_, &QTimer::timeout, this, &TabletServer::sweep);
    connect(&desk_, &TabletDesk::send, this, &TabletServer::sendTo);
    connect(&desk_, &TabletDesk::closeConnection, this, &TabletServer::closeConnection);
    connect(&desk_, &TabletDesk::connectionProven, this, &TabletServer::proven);
}

TabletServer::~TabletServer() {
    stop();
}

bool TabletServer::listen(const QHostAddress& address, quint16 port, QString* message) {
    // A running server is stopped first, so a failed listen leaves nothing running and no pages
    // from before.
    stop();
    local_ = LocalNames::ofThisComputer();
    tcp_ = new QTcpServer(this);
    connect(tcp_, &QTcpServer::newConnection, this, &TabletServer::accept);
    if (!tcp_->listen(address, port)) {
        if (message)
            *message = QStringLiteral("评委平板服务不能在端口%1上启动（端口可能已被占用）。").arg(port);
        // The QPointer becomes null with this, so isListening and port report a stopped server.
        delete tcp_;
        return false;
    }
    ping_->start(pingMs_);
    return true;
}

void TabletServer::stop() {
    ping_->stop();
    if (tcp_) {
        tcp_->close();
        delete tcp_;
    }
    // The entries are moved out before the desk hears of the disconnections, so anything it calls
    // back finds no page and does nothing. The numbering in next_ is not reset: a forget still
    // queued from before the stop cannot hit a newer connection.
    auto pages = std::move(pages_);
    pages_.clear();
    for (auto& [c, page] : pages) {
        if (page.socket) {
            // Disconnected from this object first, because abort emits disconnected and would
            // queue a needless forget.
            page.socket->disconnect(this);
            page.socket->abort();
            page.socket->deleteLater();
        }
        // Only WebSockets were ever announced to the desk, so only they are reported as gone.
        if (page.frames) desk_.disconnected(c);
    }
}

bool TabletServer::isListening() const {
    return tcp_ && tcp_->isListening();
}

quint16 TabletServer::port() const {
    return tcp_ ? tcp_->serverPort() : 0;
}

void TabletServer::setPingInterval(int ms) {
    pingMs_ = ms;
    // A stopped timer is left alone; listen starts it with the stored value. The interval also
    // sets how long a page may be silent, since sweep allows three of them.
    if (ping_->isActive()) ping_->start(pingMs_);
}

void TabletServer::accept() {
    while (tcp_ && tcp_->hasPendingConnections()) {
        QTcpSocket* socket = tcp_->nextPendingConnection();
        // A pending socket belongs to the QTcpServer, and deleting that in stop would delete the
        // socket with it.
        socket->setParent(this);
        // With a full buffer Qt stops taking data from the network, so a fast sender is slowed
        // down instead of filling memory.
        socket->setReadBufferSize(kReadChunkBytes);
        const TabletDesk::Connection c = next_++;
        Page& page = pages_[c];
        page.socket = socket;
        page.address = socket->peerAddress().toString();
        page.order = c;
        // The handlers capture the number rather than the entry, which may be erased before they
        // run.
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { read(c); });
        // Forgotten from the event loop, never inside a handler still using it.
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { forget(c); }, Qt::QueuedConnection);
        // The socket is the timer's context, so the timer ends with it. It spares connections that
        // are proven or already answered.
        QTimer::singleShot(limits_.admissionMs, socket, [this, c] {
            auto it = pages_.find(c);
            if (it != pages_.end() && !it->second.proven && !it->second.answered && it->second.socket)
                it->second.socket->abort();
        });
        makeRoomFor(page.address, c);
    }
}

// Unproven connections are few: past the bound for its address the
// newcomer is turned away; past the bound in all, the oldest makes room.
void TabletServer::makeRoomFor(const QString& address, TabletDesk::Connection newcomer) {
    std::vector<TabletDesk::Connection> unproven;
    int fromAddress = 0;
    for (const auto& [c, page] : pages_) {
        // Already dropped sockets can still have an entry until forget runs; testing their state
        // keeps them out of the count.
        if (page.proven || c == newcomer || !page.socket || page.socket->state() != QAbstractSocket::ConnectedState)
            continue;
        unproven.push_back(c);
        if (page.address == address) ++fromAddress;
    }
    Page& page = pages_[newcomer];
    // With the default of 8, the ninth unproven connection from one address is refused while the
    // eight before it are kept.
    if (fromAddress >= limits_.maxUnprovenPerAddress) {
        refuse(page, "503 Service Unavailable", QStringLiteral("连接太多，请稍后再试。"));
        return;
    }
    if (int(unproven.size()) >= limits_.maxUnproven) {
        // Numbers are given out in rising order, so the smallest is the oldest. Its entry stays
        // until forget runs from the event loop, which keeps the references held here and in
        // accept valid.
        const auto oldest = std::min_element(unproven.begin(), unproven.end());
        if (QTcpSocket* socket = pages_[*oldest].socket) socket->abort();
    }
}

void TabletServer::read(TabletDesk::Connection c) {
    auto it = pages_.find(c);
    if (it == pages_.end() || !it->second.socket) return;
    Page& page = it->second;
    if (page.answered) {
        page.socket->readAll();  // one request a connection: the rest is dropped
        return;
    }
    if (page.frames) {
        while (true) {
            // Looked up anew for each chunk, because handling the previous one may have changed
            // the connection.
            auto again = pages_.find(c);
            if (again == pages_.end() || !again->second.socket || !again->second.frames) return;
            const QByteArray bytes = again->second.socket->read(kReadChunkBytes);
            if (bytes.isEmpty()) return;
            readFrames(c, bytes);
        }
    }
    readHead(c, page);
}

void TabletServer::readHead(TabletDesk::Connection c, Page& page) {
    // Reads no more than the head may still grow, so a sender that never finishes its request
    // cannot make it larger. The head is parsed again from its start each time more arrives.
    page.head += page.socket->read(limits::kTabletRequestHeadBytes + 4 - page.head.size());
    PageRequest request;
    qsizetype headLength = 0;
    switch (readPageRequest(page.head, &request, &headLength)) {
    case HeadState::NeedMore:
        return;
    case HeadState::Refused:
        refuse(page, "400 Bad Request", QStringLiteral("请求过大或格式不对，已拒绝。"));
        return;
    case HeadState::Whole:
        break;
    }
    if (!hostIsLocal(request.header("host"), local_)) {
        // The computer's addresses may have changed since the server started.
        local_ = LocalNames::ofThisComputer();
        // The refreshed names are kept for later requests. If the computer has moved to a new
        // address, the first request naming it fails the first test and passes this one.
        if (!hostIsLocal(request.header("host"), local_)) {
            refuse(page, "421 Misdirected Request", QStringLiteral("请用本机的地址打开评委平板页面。"));
            return;
        }
    }
    // A request for /ws that does not ask for a WebSocket falls through to answerRequest and gets
    // a 404.
    if (request.path == "/ws" && request.wantsWebSocket()) {
        openWebSocket(c, page, request, page.head.mid(headLength));
        return;
    }
    answerRequest(c, page, request);
}

void TabletServer::answerRequest(TabletDesk::Connection, Page& page, const PageRequest& request) {
    for (const PageFile& file : kPageFiles)
        if (request.path == file.path) {
            // The last argument counts the connection as proven; a 404 does not.
            answer(page, "200 OK", file.type, pageFile(file.resource), true);
            return;
        }
    refuse(page, "404 Not Found", QStringLiteral("没有这个页面。"));
}

void TabletServer::openWebSocket(TabletDesk::Connection c, Page& page, const PageRequest& request,
                                 const QByteArray& after) {
    // Browsers let a page of any site open a WebSocket to any host, so the server itself has to
    // compare the origin with the host.
    if (!originIsThePage(request.header("origin"), request.header("host"))) {
        refuse(page, "403 Forbidden", QStringLiteral("只有评委平板页面可以连接。"));
        return;
    }
    const QByteArray key = request.header("sec-websocket-key");
    if (request.header("sec-websocket-version") != "13" || !isWebSocketKey(key)) {
        refuse(page, "400 Bad Request", QStringLiteral("请求过大或格式不对，已拒绝。"));
        return;
    }
    page.head.clear();
    page.frames = std::make_unique<WebSocketReader>(limits::kTabletMessageBytes);
    // The handshake must be the first thing written. The desk may send as soon as it hears of the
    // connection, and sendTo needs frames to be set by then.
    page.socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: " + webSocketAccept(key) + "\r\n\r\n");
    desk_.connected(c, page.address);
    // Frames that arrived together with the head have already left the socket, so no further
    // readyRead would announce them.
    if (!after.isEmpty()) readFrames(c, after);
}

void TabletServer::readFrames(TabletDesk::Connection c, const QByteArray& bytes) {
    auto it = pages_.find(c);
    if (it == pages_.end() || !it->second.frames) return;
    QVector<WebSocketEvent> events;
    // Events gathered before a fault are still handled below; only then is the connection closed
    // with the reader's fault code.
    const bool sound = it->second.frames->read(bytes, events);
    for (const WebSocketEvent& event : events) {
        // The desk may close this or another connection while it handles a text.
        auto page = pages_.find(c);
        if (page == pages_.end() || !page->second.socket || !page->second.frames) return;
        switch (event.kind) {
        case WebSocketEvent::Kind::Text: desk_.receive(c, event.payload); break;
        // The desk receives this fixed word in place of the payload, so binary content does not
        // reach it.
        case WebSocketEvent::Kind::Binary: desk_.receive(c, QByteArrayLiteral("binary")); break;
        case WebSocketEvent::Kind::Ping:
            page->second.socket->write(webSocketFrame(WebSocketEvent::Kind::Pong, event.payload));
            desk_.heard(c);
            break;
        case WebSocketEvent::Kind::Pong: desk_.heard(c); break;
        case WebSocketEvent::Kind::Close: closeWebSocket(c, WebSocketClose::Normal); return;
        }
    }
    if (!sound) {
        auto page = pages_.find(c);
        if (page != pages_.end() && page->second.frames) closeWebSocket(c, page->second.frames->fault());
    }
}

void TabletServer::answer(Page& page, const QByteArray& status, const QByteArray& type, const QByteArray& body,
                          bool isPageFile) {
    // Each connection gets one answer at most; a second call changes nothing.
    if (!page.socket || page.answered) return;
    page.answered = true;
    page.proven = page.proven || isPageFile;
    QByteArray head = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
    if (isPageFile)
        head += "Content-Security-Policy: default-src 'self'; connect-src 'self'; img-src 'self' data:; "
                "frame-ancestors 'none'\r\n";
    page.socket->write(head + "\r\n" + body);
    // Unlike abort, this sends what is still waiting to be written before it closes.
    page.socket->disconnectFromHost();
}

void TabletServer::refuse(Page& page, const QByteArray& status, const QString& text) {
    answer(page, status, "text/plain; charset=utf-8", text.toUtf8());
}

void TabletServer::closeWebSocket(TabletDesk::Connection c, WebSocketClose code) {
    auto it = pages_.find(c);
    // The answered flag also makes sure that only one close frame is sent.
    if (it == pages_.end() || !it->second.socket || it->second.answered) return;
    it->second.answered = true;  // nothing more is read from it
    if (it->second.socket->state() != QAbstractSocket::ConnectedState) return;
    it->second.socket->write(webSocketCloseFrame(code));
    it->second.socket->disconnectFromHost();
}

void TabletServer::forget(TabletDesk::Connection c) {
    auto it = pages_.find(c);
    if (it == pages_.end()) return;
    const bool wasWebSocket = it->second.frames != nullptr;
    if (it->second.socket) it->second.socket->deleteLater();
    pages_.erase(it);
    // Told after the entry is erased, so a call back from the desk for this number finds nothing.
    if (wasWebSocket) desk_.disconnected(c);
}

void TabletServer::proven(TabletDesk::Connection c) {
    auto it = pages_.find(c);
    // From here on the connection is spared by the admission timer and no longer counts against
    // the bounds in makeRoomFor.
    if (it != pages_.end()) it->second.proven = true;
}

// A text for a connection that is gone, closing or not a WebSocket is dropped without notice to
// the desk.
void TabletServer::sendTo(TabletDesk::Connection c, const QByteArray& text) {
    auto it = pages_.find(c);
    if (it != pages_.end() && it->second.socket && it->second.frames && !it->second.answered &&
        it->second.socket->state() == QAbstractSocket::ConnectedState)
        it->second.socket->write(webSocketFrame(WebSocketEvent::Kind::Text, text));
}

void TabletServer::closeConnection(TabletDesk::Connection c) {
    closeWebSocket(c, WebSocketClose::Normal);
}

void TabletServer::sweep() {
    // With the default interval of 5000 ms the limit is 15 seconds back. A pong or ping from the
    // page reaches the desk through heard and so counts as a sign of life.
    for (TabletDesk::Connection c : desk_.silentSince(clock_.now().addMSecs(-3 * pingMs_))) {
        auto it = pages_.find(c);
        if (it != pages_.end() && it->second.socket) it->second.socket->abort();  // forgotten from the event loop
    }
    for (auto& [c, page] : pages_)
        if (page.socket && page.frames && !page.answered && page.socket->state() == QAbstractSocket::ConnectedState)
            page.socket->write(webSocketFrame(WebSocketEvent::Kind::Ping, {}));
}

}  // namespace kelvor
