/*
 * Receives messages from entry clients over TCP, checks them and answers. accept attaches a
 * MessageFramer to a new socket; the framer hands messages to messageReceived, which checks tag
 * and signature and passes the body to entry or confirmation. Both look for a stored receipt under
 * the message id first, so a repeat gets the earlier answer instead of being handled twice.
 * Answers go out through reply, which signs them when given an id. The clients share one database
 * connection, opened when first needed. start must run first, since it loads the pairing key.
 */
#include "kelvor/workbench/EntryServer.h"

#include "core/Clock.h"
#include "core/Database.h"
#include "core/EntryReceipts.h"
#include "core/EntryTally.h"
#include "links/EntryPayload.h"
#include "links/Gbk.h"
#include "links/LinkClient.h"
#include "links/LocalAddressList.h"
#include "links/MessageFramer.h"
#include "links/PeerIni.h"
#include "links/Settings.h"
#include "links/SignedMessage.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace kelvor {

namespace {

const QString kStart = QStringLiteral("start");
const QString kConfirm = QStringLiteral("bsure");
const QString kPrint = QStringLiteral("print");

// An IPv4 client can appear as an IPv4-mapped IPv6 address because the server listens on both
// families; this gives the plain IPv4 form for the log.
QString clientAddress(const QTcpSocket* client) {
    QHostAddress peer = client->peerAddress();
    bool ipv4 = false;
    const QHostAddress mapped(peer.toIPv4Address(&ipv4));
    return (ipv4 ? mapped : peer).toString();
}

}  // namespace

// Neither listens nor opens the database yet. The clock is kept by reference and must outlive the
// server.
EntryServer::EntryServer(QString programFolder, quint16 port, const Clock& clock, OpenConnection openConnection,
                         QObject* parent, EntryServerLimits limits)
    : QObject(parent),
      programFolder_(std::move(programFolder)),
      port_(port),
      clock_(clock),
      openConnection_(std::move(openConnection)),
      limits_(limits),
      server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &EntryServer::accept);
}

// Defined here because the header only forward-declares Database, and destroying db_ needs the
// complete type.
EntryServer::~EntryServer() = default;

// The key is in pairingKey_ and in the INI file before the port opens, so the first client can
// already be checked. A repeated call reads key and settings again but leaves a listening server
// on its port.
bool EntryServer::start() {
    const QString key = ensurePairingKey(programFolder_);
    const SecuritySettings security = readSecuritySettings(programFolder_);
    pairingKey_ = key.toLatin1();
    allowUnsigned_ = security.allowUnsignedEntryClients;
    writeEntryServerIni(programFolder_, LocalAddressList(), key);
    if (!server_->isListening()) server_->listen(QHostAddress::Any, port_);
    return server_->isListening();
}

void EntryServer::stop() {
    server_->close();
    // Closing the server only ends listening; sockets already accepted stay open until aborted
    // here.
    for (QTcpSocket* client : server_->findChildren<QTcpSocket*>()) client->abort();
    db_.reset();
}

void EntryServer::dropConnection() { db_.reset(); }

bool EntryServer::isListening() const { return server_->isListening(); }

// The port actually in use: if port_ is 0 the system picks one, and the result is 0 while not
// listening.
quint16 EntryServer::port() const { return server_->serverPort(); }

int EntryServer::connectedClients() const { return int(server_->findChildren<QTcpSocket*>().size()); }

Database& EntryServer::connection() {
    // One connection for every received candidate: the key is derived once,
    // not once per message.
    if (!db_) {
        // A DbError, so that entry and confirmation catch it and answer the client with an error.
        if (!openConnection_) throw DbError(QStringLiteral("数据库未打开"));
        db_ = openConnection_();
    }
    return *db_;
}

void EntryServer::accept() {
    // Several clients may be waiting by the time the signal is handled, so the queue is emptied.
    while (QTcpSocket* client = server_->nextPendingConnection()) {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        if (connectedClients() > limits_.maxConnections) {
            disconnectWith(client, QStringLiteral("同时连接的录分客户端超过%1个，新的连接已断开。")
                                       .arg(limits_.maxConnections));
            continue;
        }
        auto* framer =
            new MessageFramer(client, cutEntryText, {limits::kLinkMessageBytes, limits_.quietMs, limits_.idleMs});
        connect(framer, &MessageFramer::message, this,
                [this, client](const QByteArray& bytes) { messageReceived(client, bytes); });
        connect(framer, &MessageFramer::overflow, this, [this, client] {
            disconnectWith(client, QStringLiteral("收到的消息超过%1字节，连接已断开。").arg(limits::kLinkMessageBytes));
        });
        connect(framer, &MessageFramer::idle, this, [this, client] {
            // Divided as a floating-point number: 90000 ms reads as 1.5 minutes, not 1.
            disconnectWith(client, QStringLiteral("连接%1分钟没有数据，已断开；录分客户端下次保存时会重新连接。")
                                       .arg(limits_.idleMs / 60000.0));
        });
    }
}

void EntryServer::disconnectWith(QTcpSocket* client, const QString& reason) {
    // Logged before the abort, because the socket no longer reports its peer address once
    // disconnected.
    log(QStringLiteral("断开连接："), client, reason);
    client->abort();
    client->deleteLater();
}

void EntryServer::log(const QString& label, QTcpSocket* client, const QString& body) {
    Q_EMIT logLine(label + clock_.now().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("　") +
                   clientAddress(client) + QStringLiteral(" （") + body + QStringLiteral("）"));
}

// An empty messageId sends the text as plain GBK; otherwise the answer is signed under the id of
// the message it belongs to. A client that has gone gets nothing, without a log line.
void EntryServer::reply(QTcpSocket* client, const QString& text, const QString& messageId) {
    if (client->state() != QAbstractSocket::ConnectedState) return;
    const QByteArray bytes = messageId.isEmpty() ? toGbk(text) : signMessage(toGbk(text), messageId, pairingKey_);
    // The log names just the five-character tag of the answer, such as defen or bover.
    if (client->write(bytes) != bytes.size()) log(QStringLiteral("发送消息失败!"), client, text.left(5));
}

void EntryServer::refuse(QTcpSocket* client, const QString& label, const QString& reason,
                         const OpenedMessage& message) {
    log(label, client, reason);
    // The id is used only when the signature proved valid; otherwise the refusal goes out
    // unsigned.
    const bool answerable = message.signature == Signature::Valid;
    reply(client, QStringLiteral("error") + reason, answerable ? message.id : QString());
}

void EntryServer::messageReceived(QTcpSocket* client, const QByteArray& bytes) {
    const OpenedMessage message = openMessage(bytes, pairingKey_);
    const QString text = trimControl(fromGbk(message.text));
    // Five characters are a tag without a body, so they are dropped too. Short texts and unknown
    // tags get neither a log line nor an answer.
    if (text.size() <= 5) return;
    const QString tag = text.left(5);
    if (tag != kStart && tag != kConfirm && tag != kPrint) return;
    // A wrong signature is refused even when unsigned clients are allowed; that setting covers
    // messages with no signature.
    if (message.signature == Signature::Invalid) {
        refuse(client, QStringLiteral("拒绝："),
               QStringLiteral("消息签名不符，可能来自未配对的录分客户端。请把Kelvor目录中的Input.ini拷贝到该录分客户端目录。"),
               message);
        return;
    }
    if (message.signature == Signature::None && !allowUnsigned_) {
        refuse(client, QStringLiteral("拒绝："),
               QStringLiteral("消息没有签名：该录分客户端未与本机配对，请把Kelvor目录中的Input.ini拷贝到该录分客户端目录。"),
               message);
        return;
    }
    if (tag == kStart)
        entry(client, text.mid(5), message);
    else
        confirmation(client, tag, text.mid(5), message);
}

void EntryServer::entry(QTcpSocket* client, const QString& body, const OpenedMessage& message) {
    EntryMarks marks;
    if (!parseEntryPayload(body, &marks)) {
        refuse(client, QStringLiteral("保存失败："), QStringLiteral("收到的成绩格式不正确。"), message);
        return;
    }
    const QString candidate = QStringLiteral("面试代号%1，考生编号%2").arg(marks.interviewCode, marks.recordNumber);
    QString pair;
    try {
        Database& db = connection();
        // A repeated message returns the stored answer and its marks are not tallied again. A
        // message without an id skips the lookup and goes to tallyEntryMessage each time it
        // arrives.
        if (!message.id.isEmpty()) {
            if (const std::optional<QString> receipt = findReceipt(db, message.id)) {
                log(QStringLiteral("重发已存："), client, candidate);
                reply(client, *receipt, message.id);
                return;
            }
        }
        pair = tallyEntryMessage(db, marks, message.id, clock_.now().toString(Qt::ISODate));
    } catch (const DbError& e) {
        refuse(client, QStringLiteral("保存失败："), QStringLiteral("保存时错误：") + e.message(), message);
        return;
    }
    if (message.signature == Signature::None) log(QStringLiteral("未签名保存："), client, candidate);
    reply(client, QStringLiteral("defen") + pair, message.id);
}

void EntryServer::confirmation(QTcpSocket* client, const QString& tag, const QString& body,
                               const OpenedMessage& message) {
    const QString time = clock_.now().toString(QStringLiteral("hh:mm:ss"));
    // Built once, so receipt and reply carry the same time: a bsure at 14:03:05 gives
    // bover14:03:05. A print notice has no answer.
    const QString answer = tag == kConfirm ? QStringLiteral("bover") + time : QString();
    try {
        if (!message.id.isEmpty()) {
            Database& db = connection();
            if (const std::optional<QString> receipt = findReceipt(db, message.id)) {
                // An empty receipt marks a print notice already handled, which needs no reply.
                if (!receipt->isEmpty()) reply(client, *receipt, message.id);
                return;  // logged when it first came
            }
            // The receipt is committed before the log line and the reply, so a database error ends
            // in a refusal and not in a success line.
            Transaction tx(db);
            storeReceipt(db, message.id, answer, clock_.now().toString(Qt::ISODate));
            tx.commit();
        }
    } catch (const DbError& e) {
        refuse(client, QStringLiteral("保存失败："), QStringLiteral("保存时错误：") + e.message(), message);
        return;
    }
    log(tag == kConfirm ? QStringLiteral("保存成功：") : QStringLiteral("打印成功："), client, body);
    if (!answer.isEmpty()) reply(client, answer, message.id);
}

}  // namespace kelvor
