/*
 * Accepts joiners over TCP and holds each as a Pending until it is confirmed, refused, timed out
 * or disconnected. A valid hello makes a request visible through requests() and starts the wait
 * for its code; confirm() then checks the code, asks payload_ for the files and queues them all
 * sealed. Every ending passes through release(), which takes the Pending off the list and lets its
 * socket finish sending. A Pending pointer must not be used after drop() or release().
 */
#include "links/JoinServer.h"

#include "links/JoinDiscovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kelvor {

namespace {

constexpr int kMostRequests = 8;

// A missing or non-text field reads as empty, and a longer one is cut to `longest` characters.
QString textOf(const QJsonObject& o, const char* key, int longest) {
    return o.value(QLatin1String(key)).toString().left(longest);
}

}  // namespace

// The state of one connection. Until `introduced` is set, requests() and find() pass over it, so a
// connection without a valid hello cannot be confirmed.
struct JoinServer::Pending {
    QTcpSocket* socket = nullptr;
    QTimer* timer = nullptr;
    JoinFrameReader reader{kJoinSmallMessage};
    JoinKeys keys{JoinKeys::Side::Kelvor};
    JoinRequest request;
    bool introduced = false;
};

JoinServer::JoinServer(PayloadOf payload, QObject* parent)
    : QObject(parent), payload_(std::move(payload)), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &JoinServer::accept);
}

JoinServer::~JoinServer() = default;

bool JoinServer::listen(const QHostAddress& address, quint16 port) { return server_->listen(address, port); }

// Each drop() takes the front entry off the list, which is what ends the loop.
void JoinServer::close() {
    server_->close();
    while (!pending_.empty()) drop(pending_.front().get(), QString());
}

quint16 JoinServer::port() const { return server_->serverPort(); }
bool JoinServer::isListening() const { return server_->isListening(); }

// New values apply when a timer is next started; one already running keeps its old time.
void JoinServer::setTimeouts(int helloMs, int confirmMs) {
    helloMs_ = helloMs;
    confirmMs_ = confirmMs;
}

QList<JoinRequest> JoinServer::requests() const {
    QList<JoinRequest> out;
    for (const auto& p : pending_)
        if (p->introduced) out << p->request;
    return out;
}

JoinServer::Pending* JoinServer::find(int id) const {
    for (const auto& p : pending_)
        if (p->request.id == id && p->introduced) return p.get();
    return nullptr;
}

void JoinServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Rooms and screens join from this PC's own networks only, as discovery answers them.
        if (!onThisLan(socket->peerAddress())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // With eight held, a ninth connection pushes out the oldest, so silent connections cannot
        // keep newcomers out.
        if (int(pending_.size()) >= kMostRequests) drop(pending_.front().get(), QString());
        auto p = std::make_unique<Pending>();
        // The handlers below keep this plain pointer. It stays valid while the unique_ptr moves
        // into the list, and release() disconnects them before the Pending is destroyed.
        Pending* raw = p.get();
        p->socket = socket;
        socket->setParent(this);
        p->request.id = nextId_++;
        p->request.address = socket->peerAddress();
        // The timer belongs to the socket and is deleted with it. It first limits the wait for the
        // hello, and read() restarts it for the confirmation.
        p->timer = new QTimer(socket);
        p->timer->setSingleShot(true);
        connect(p->timer, &QTimer::timeout, this, [this, raw] {
            drop(raw, raw->introduced ? QStringLiteral("Kelvor上没有及时确认加入码，请重新加入。") : QString());
        });
        p->timer->start(helloMs_);
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { read(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { drop(raw, QString()); });
        pending_.push_back(std::move(p));
    }
}

void JoinServer::read(Pending* p) {
    p->reader.append(p->socket->readAll());
    const std::optional<QByteArray> message = p->reader.next();
    if (p->reader.failed()) return drop(p, QString());
    if (!message) return;
    if (p->introduced) return drop(p, QString());  // a joiner says nothing more until it is confirmed
    const QJsonObject hello = QJsonDocument::fromJson(*message).object();
    const QString kind = textOf(hello, "kind", 16);
    const QByteArray key = QByteArray::fromBase64(hello.value(QStringLiteral("key")).toString().toLatin1());
    // agree() comes last, so keys are agreed only for a hello of the right type and a known kind.
    if (textOf(hello, "t", 8) != QStringLiteral("join") ||
        (kind != kJoinRoom && kind != kJoinCountdown && kind != kJoinDisplay) || !p->keys.agree(key))
        return drop(p, QString());
    p->request.kind = kind;
    p->request.name = textOf(hello, "name", 64);
    // The code is ready before the key goes out; from that key the joiner works out the same six
    // digits.
    p->request.code = p->keys.code();
    p->introduced = true;
    p->timer->start(confirmMs_);
    p->socket->write(joinFrame(joinJson({{QStringLiteral("t"), QStringLiteral("key")},
                                         {QStringLiteral("key"), QString::fromLatin1(p->keys.publicKey().toBase64())}})));
    Q_EMIT requestsChanged();
}

// Returns an empty text on success, otherwise the reason to show.
QString JoinServer::confirm(int id, const QString& typedCode) {
    Pending* p = find(id);
    if (!p) return QStringLiteral("这个加入请求已经结束（对方已断开或超时），请让对方重新加入。");
    // One wrong code ends the request, so the six digits cannot be tried one after another; a new
    // join makes new keys and a new code.
    if (!sameJoinCode(typedCode, p->request.code)) {
        drop(p, QStringLiteral("Kelvor上输入的加入码不符，没有加入。请重新加入，并核对屏幕上的加入码。"));
        return QStringLiteral("加入码不符：这个请求已经作废（可能输错了，也可能有人冒充）。请让对方重新加入，再输入其屏幕上显示的加入码。");
    }
    // A copy, because release() destroys the Pending before joined() is emitted.
    const JoinRequest request = p->request;
    const JoinPayload payload = payload_(request);
    if (!payload.refusal.isEmpty()) {
        drop(p, payload.refusal);
        return payload.refusal;
    }
    QJsonArray files;
    for (const auto& [name, bytes] : payload.files)
        files.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("size"), double(bytes.size())}});
    // Sealing numbers the messages, so they must be written in the order they are sealed: the
    // list, the pieces file by file, then the closing message.
    p->socket->write(joinFrame(p->keys.seal(joinJson({{QStringLiteral("t"), QStringLiteral("accept")},
                                                      {QStringLiteral("files"), files}}))));
    for (const auto& file : payload.files) {
        qsizetype at = 0;
        do {  // an empty file is one empty piece
            p->socket->write(joinFrame(p->keys.seal(file.second.mid(at, kJoinPiece))));
            // A file of exactly kJoinPiece bytes goes as one piece; with 10 bytes more, a second
            // piece carries those 10.
            at += kJoinPiece;
        } while (at < file.second.size());
    }
    p->socket->write(joinFrame(p->keys.seal(joinJson({{QStringLiteral("t"), QStringLiteral("done")}}))));
    release(p, 600000);  // a room that never reads its files is let go after ten minutes
    Q_EMIT joined(request);
    return {};
}

void JoinServer::refuse(int id) {
    if (Pending* p = find(id)) drop(p, QStringLiteral("Kelvor拒绝了这次加入。"));
}

// The refusal goes unsealed, since the joiner may not have a key yet. It is sent only while
// connected, because this also runs when the peer has already gone.
void JoinServer::drop(Pending* p, const QString& reason) {
    if (!reason.isEmpty() && p->socket->state() == QAbstractSocket::ConnectedState)
        p->socket->write(joinFrame(joinJson({{QStringLiteral("t"), QStringLiteral("refused")},
                                             {QStringLiteral("why"), reason}})));
    release(p, 5000);
}

// Forgets a request; its socket closes once what was written is out (deleting
// it at once would cut the last message off), or after `lingerMs`.
void JoinServer::release(Pending* p, int lingerMs) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->get() != p) continue;
        const bool listed = p->introduced;
        QTcpSocket* socket = p->socket;
        p->timer->stop();
        // Both handlers hold the pointer to the Pending, so they are cut before erase() destroys
        // it.
        p->timer->disconnect(this);
        socket->disconnect(this);
        // Connected before disconnectFromHost(), which may emit disconnected at once when nothing
        // is left to send. If the socket is already closed no signal comes, and the timed deletion
        // removes it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(lingerMs, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        pending_.erase(it);
        // Emitted after the erase, so a listener calling requests() no longer sees the entry; one
        // that was never listed changes nothing for it.
        if (listed) Q_EMIT requestsChanged();
        return;
    }
}

}  // namespace kelvor
