#include "entry/EntryServer.h"

#include "entry/RosterFingerprint.h"

#include "store/Clock.h"
#include "store/Database.h"
#include "store/EntryReceipts.h"
#include "scoring/EntryTally.h"
#include "scoring/SecondAveraging.h"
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
#include <QTimer>
#include <algorithm>

namespace kelvor {

namespace {

const QString kStart = QStringLiteral("start");
const QString kConfirm = QStringLiteral("bsure");
const QString kPrint = QStringLiteral("print");

QString clientAddress(const QTcpSocket* client) {
    QHostAddress peer = client->peerAddress();
    bool ipv4 = false;
    const QHostAddress mapped(peer.toIPv4Address(&ipv4));
    return (ipv4 ? mapped : peer).toString();
}

QString candidateText(const QString& code, const QString& record) {
    return QStringLiteral("面试代号%1，考生编号%2").arg(code.left(20), record.left(20));
}

}  // namespace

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

EntryServer::~EntryServer() { saveUnsavedReceipts(); }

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
    for (QTcpSocket* client : server_->findChildren<QTcpSocket*>()) client->abort();
    saveUnsavedReceipts();
    db_.reset();
}

void EntryServer::dropConnection() {
    saveUnsavedReceipts();
    db_.reset();
}

bool EntryServer::isListening() const { return server_->isListening(); }

quint16 EntryServer::port() const { return server_->serverPort(); }

int EntryServer::connectedClients() const { return int(clients().size()); }

QList<QTcpSocket*> EntryServer::clients() const {
    QList<QTcpSocket*> open;
    for (QTcpSocket* client : server_->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
        if (client->state() == QAbstractSocket::ConnectedState) open << client;
    return open;
}

Database& EntryServer::connection() {
    // One connection for every received candidate: the key is derived once,
    // not once per message.
    if (!db_) {
        if (!openConnection_) throw DbError(QStringLiteral("数据库未打开"));
        db_ = openConnection_();
    }
    return *db_;
}

namespace {

const char* const kProven = "kelvorProven";      // the connection sent a message that counts
const char* const kActivity = "kelvorActivity";  // when it last did, or was accepted
const char* const kAdmissionExtended = "kelvorAdmissionExtended";  // given an old client's quiet interval once
constexpr int kQuietMargin = 100;  // ms past the quiet interval, for its timer to fire first
const char* const kNonce = "kelvorNonce";        // what this connection's messages are signed with

}  // namespace

// A connection earns its place: until it has sent a validly signed message
// (or, with old clients allowed, a well-formed one) it is unproven, bounded
// in number overall and per address, and closed when its time runs out.
// Proven connections are bounded apart, so a flood of silent connections
// never keeps a paired room out.
void EntryServer::accept() {
    while (QTcpSocket* client = server_->nextPendingConnection()) {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        admit(client);
    }
}

void EntryServer::admit(QTcpSocket* client) {
    const QString address = clientAddress(client);
    QList<QTcpSocket*> unproven;
    int fromAddress = 0;
    for (QTcpSocket* other : clients()) {
        if (other == client || other->property(kProven).toBool()) continue;
        unproven << other;
        if (clientAddress(other) == address) ++fromAddress;
    }
    if (fromAddress >= limits_.maxUnprovenPerAddress) {
        disconnectWith(client, QStringLiteral("该地址尚未验证的连接超过%1个，新的连接已断开。").arg(limits_.maxUnprovenPerAddress));
        return;
    }
    if (unproven.size() >= limits_.maxUnproven) {
        // The oldest unproven connection makes room: a newcomer may be a paired room.
        QTcpSocket* oldest = *std::min_element(unproven.begin(), unproven.end(), [](QTcpSocket* a, QTcpSocket* b) {
            return a->property(kActivity).toULongLong() < b->property(kActivity).toULongLong();
        });
        disconnectWith(oldest, QStringLiteral("尚未验证的连接超过%1个，最早的一个已断开。").arg(limits_.maxUnproven));
    }
    client->setProperty(kActivity, ++activity_);
    client->setProperty(kNonce, newMessageId().toLatin1());
    const bool allowUnsigned = allowUnsigned_;
    // Without old clients every message ends with its signature: no quiet
    // interval cuts one that pauses. Old clients' texts end at the next tag,
    // or when the line has been quiet for the whole interval.
    const MessageFramer::Limits framing{limits::kLinkMessageBytes, allowUnsigned ? limits_.quietMs : 0, limits_.idleMs,
                                        true};
    auto* framer = new MessageFramer(client, cutEntryText, framing);
    connect(framer, &MessageFramer::message, this,
            [this, client](const QByteArray& bytes) { messageReceived(client, bytes); });
    connect(framer, &MessageFramer::overflow, this, [this, client] {
        disconnectWith(client, QStringLiteral("收到的消息超过%1字节，连接已断开。").arg(limits::kLinkMessageBytes));
    });
    connect(framer, &MessageFramer::idle, this, [this, client] {
        disconnectWith(client, QStringLiteral("连接%1分钟没有收到完整的消息，已断开；录分客户端下次保存时会重新连接。")
                                   .arg(limits_.idleMs / 60000.0));
    });
    auto* admission = new QTimer(client);
    admission->setObjectName(QStringLiteral("EntryAdmission"));
    admission->setSingleShot(true);
    connect(admission, &QTimer::timeout, this, [this, client] { admissionExpired(client); });
    admission->start(limits_.admissionMs);
}

void EntryServer::prove(QTcpSocket* client) {
    client->setProperty(kActivity, ++activity_);
    if (client->property(kProven).toBool()) return;
    client->setProperty(kProven, true);
    if (auto* admission = client->findChild<QTimer*>(QStringLiteral("EntryAdmission"))) admission->stop();
    // Proven connections beyond their bound: the one silent longest goes
    // (a reconnect the network has not yet reported closed).
    QList<QTcpSocket*> proven;
    for (QTcpSocket* other : clients())
        if (other->property(kProven).toBool()) proven << other;
    if (proven.size() <= limits_.maxConnections) return;
    QTcpSocket* stalest = *std::min_element(proven.begin(), proven.end(), [](QTcpSocket* a, QTcpSocket* b) {
        return a->property(kActivity).toULongLong() < b->property(kActivity).toULongLong();
    });
    disconnectWith(stalest, QStringLiteral("同时连接的录分客户端超过%1个，最久没有消息的连接已断开。").arg(limits_.maxConnections));
}

// The time of an unproven connection ran out. A text that never became a
// signed message is answered as unsigned first, so an unpaired room learns why.
void EntryServer::admissionExpired(QTcpSocket* client) {
    if (client->property(kProven).toBool() || client->state() != QAbstractSocket::ConnectedState) return;
    auto* framer = client->findChild<MessageFramer*>();
    const QString held = framer ? trimControl(fromGbk(framer->held())) : QString();
    // An old client's text still waiting for its quiet interval is given
    // that interval once more: it is cut when the line goes quiet, not here.
    auto* admission = client->findChild<QTimer*>(QStringLiteral("EntryAdmission"));
    if (allowUnsigned_ && !held.isEmpty() && admission && !client->property(kAdmissionExtended).toBool()) {
        client->setProperty(kAdmissionExtended, true);
        admission->start(limits_.quietMs + kQuietMargin);
        return;
    }
    const QString tag = held.left(5);
    if (tag == kStart || tag == kConfirm || tag == kPrint) {
        refuse(client,
               QStringLiteral("消息没有签名：该录分客户端未与本机配对，请把Kelvor目录中的Input.ini拷贝到该录分客户端目录。"));
        if (framer) framer->reset();
        log(QStringLiteral("断开连接："), clientAddress(client),
            QStringLiteral("连接后%1秒内没有收到有效的消息，已断开。").arg(limits_.admissionMs / 1000.0));
        client->disconnectFromHost();  // the reply goes out first
        return;
    }
    disconnectWith(client, QStringLiteral("连接后%1秒内没有收到有效的消息，已断开。").arg(limits_.admissionMs / 1000.0));
}

void EntryServer::disconnectWith(QTcpSocket* client, const QString& reason) {
    log(QStringLiteral("断开连接："), clientAddress(client), reason);
    if (auto* framer = client->findChild<MessageFramer*>()) framer->reset();
    client->abort();
    client->deleteLater();
}

void EntryServer::log(const QString& label, const QString& address, const QString& body) {
    Q_EMIT logLine(label + clock_.now().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("　") + address +
                   QStringLiteral(" （") + body + QStringLiteral("）"));
}

void EntryServer::reply(QTcpSocket* client, const QString& text, const QString& messageId) {
    if (!client || client->state() != QAbstractSocket::ConnectedState) return;
    const QByteArray bytes = messageId.isEmpty() ? toGbk(text) : signMessage(toGbk(text), messageId, pairingKey_);
    if (client->write(bytes) != bytes.size()) log(QStringLiteral("发送消息失败!"), clientAddress(client), text.left(5));
}

// A message from a room that is not paired: logged and answered in plain text.
void EntryServer::refuse(QTcpSocket* client, const QString& reason) {
    log(QStringLiteral("拒绝："), clientAddress(client), reason);
    reply(client, QStringLiteral("error") + reason, QString());
}

void EntryServer::messageReceived(QTcpSocket* client, const QByteArray& bytes) {
    const QByteArray nonce = client->property(kNonce).toByteArray();
    const OpenedMessage message = openMessage(bytes, pairingKey_, nonce);
    const QString text = trimControl(fromGbk(message.text));
    if (text == QLatin1String(kHelloTag)) {
        greet(client, bytes);
        return;
    }
    if (text.size() <= 5) return;
    const QString tag = text.left(5);
    if (tag != kStart && tag != kConfirm && tag != kPrint && tag != kRosterTag) return;
    // A valid signature proves a paired room; an old client's text proves
    // itself only where old clients are allowed.
    if (message.signature == Signature::Valid || (message.signature == Signature::None && allowUnsigned_))
        prove(client);
    if (message.signature == Signature::Invalid) {
        refuse(client,
               QStringLiteral("消息签名不符，可能来自未配对的录分客户端。请把Kelvor目录中的Input.ini拷贝到该录分客户端目录。"));
        return;
    }
    if (message.signature == Signature::None && !allowUnsigned_) {
        refuse(client,
               QStringLiteral("消息没有签名：该录分客户端未与本机配对，请把Kelvor目录中的Input.ini拷贝到该录分客户端目录。"));
        return;
    }
    const Pending pending{client, clientAddress(client), tag, text.mid(5), message};
    if (tag == kRosterTag) {
        if (message.signature == Signature::Valid) answerRoster(pending);
        return;
    }
    if (tag != kStart) {
        answerConfirmation(pending);
        return;
    }
    queue_.push_back(pending);
    if (!scheduled_) {
        scheduled_ = true;
        QTimer::singleShot(0, this, &EntryServer::processBatch);
    }
}

// A paired room asks for this connection's nonce before anything else; it
// cannot sign the question with it, so the question is checked without.
void EntryServer::greet(QTcpSocket* client, const QByteArray& bytes) {
    if (openMessage(bytes, pairingKey_).signature != Signature::Valid) {
        refuse(client,
               QStringLiteral("消息签名不符，可能来自未配对的录分客户端。请把Kelvor目录中的Input.ini拷贝到该录分客户端目录。"));
        return;
    }
    prove(client);
    const QByteArray greeting = signMessage(QByteArray(kHelloTag) + client->property(kNonce).toByteArray(),
                                            newMessageId(), pairingKey_);
    if (client->state() == QAbstractSocket::ConnectedState) client->write(greeting);
}

// The reply and log line of a message the database could not take.
EntryServer::Handled EntryServer::saveFailed(const DbError& e) {
    const QString reason = QStringLiteral("保存时错误：") + e.message();
    return {QStringLiteral("error") + reason, QStringLiteral("保存失败："), reason};
}

// A confirmation or print notice writes nothing but its receipt: it is
// answered at once, without waiting for the saves queued meanwhile, and its
// receipt waits in memory for the next save's commit.
void EntryServer::answerConfirmation(const Pending& pending) {
    Handled h;
    try {
        h = handle(connection(), pending);
    } catch (const DbError& e) {
        h = saveFailed(e);
    }
    if (unsavedReceipts_.size() >= limits::kUnsavedReceipts) saveUnsavedReceipts();
    if (!h.logLabel.isEmpty()) log(h.logLabel, pending.address, h.logBody);
    if (!h.reply.isEmpty()) reply(pending.client, h.reply, pending.message.id);
}

// A paired room asks, before it saves, whether its copy of a subject's
// roster is still this one: the answer is this database's digest of it.
void EntryServer::answerRoster(const Pending& pending) {
    const qsizetype tab = pending.body.indexOf(QLatin1Char('\t'));
    if (tab < 0) return;
    try {
        reply(pending.client, kRosterTag + rosterFingerprint(connection(), pending.body.left(tab), pending.body.mid(tab + 1)),
              pending.message.id);
    } catch (const DbError& e) {
        log(QStringLiteral("名单核对失败："), pending.address, e.message());
    }
}

// The saves received since the last batch, in one transaction and one commit.
void EntryServer::processBatch() {
    scheduled_ = false;
    const QVector<Pending> batch = std::move(queue_);
    queue_.clear();
    QVector<Handled> handled(batch.size());
    // Several saves rank each of their subjects once, after the last of
    // them (a subject balanced across rooms is balanced once): the ranks
    // and the balance are a function of the stored results, so they come
    // out as after saves one by one. A save alone moves only the ranks it changes.
    const bool deferRanking =
        std::count_if(batch.cbegin(), batch.cend(), [](const Pending& p) { return p.tag == kStart; }) > 1;
    // A message the database refuses leaves the others: the batch goes back
    // whole and runs again without it (answered with its refusal), so no save
    // needs a savepoint of its own, whose pages the engine would encrypt
    // once more for every save.
    QSet<qsizetype> refused;
    qsizetype done = 0;
    for (bool again = true; again;) {
        again = false;
        done = 0;
        answeredInBatch_.clear();
        try {
            Database& db = connection();
            Transaction tx(db);
            for (; done < batch.size(); ++done) {
                if (refused.contains(done)) continue;
                try {
                    handled[done] = handle(db, batch[done], deferRanking);
                } catch (const DbError& e) {
                    handled[done] = saveFailed(e);
                    refused.insert(done);
                    again = true;
                    break;
                }
            }
            if (again) continue;  // rolled back as `tx` goes
            rankUnrankedSubjects(db, handled);
            storeUnsavedReceipts(db);
            tx.commit();
            unsavedReceipts_.clear();
        } catch (const DbError& e) {
            // Nothing of the batch was kept: every save that would have written,
            // and every one not reached, is refused.
            for (qsizetype i = 0; i < handled.size(); ++i)
                if (!refused.contains(i) && (i >= done || handled[i].wrote)) handled[i] = saveFailed(e);
        }
    }
    answeredInBatch_.clear();
    bool wroteAny = false;
    for (const Handled& h : handled) wroteAny = wroteAny || h.wrote;
    if (wroteAny) Q_EMIT resultsChanged();
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const Pending& p = batch[i];
        if (!handled[i].logLabel.isEmpty()) log(handled[i].logLabel, p.address, handled[i].logBody);
        if (!handled[i].reply.isEmpty()) reply(p.client, handled[i].reply, p.message.id);
    }
}

std::optional<Receipt> EntryServer::receiptOf(Database& db, const QString& messageId) {
    if (answeredInBatch_.contains(messageId)) return answeredInBatch_.value(messageId);
    if (unsavedReceipts_.contains(messageId)) return unsavedReceipts_.value(messageId).receipt;
    return findReceipt(db, messageId);
}

// Inside the caller's transaction.
void EntryServer::storeUnsavedReceipts(Database& db) {
    for (auto it = unsavedReceipts_.cbegin(); it != unsavedReceipts_.cend(); ++it)
        storeReceipt(db, it.key(), it->receipt.reply, it->receivedAt, it->receipt.contentHash);
}

// The confirmations' receipts in a commit of their own: many waiting, or the
// server closing its database (also while the window goes, so nothing is
// told). A failure here loses only the answers to confirmations sent again,
// which are then answered anew.
void EntryServer::saveUnsavedReceipts() {
    if (unsavedReceipts_.isEmpty() || !db_) return;
    try {
        Transaction tx(*db_);
        storeUnsavedReceipts(*db_);
        tx.commit();
    } catch (const DbError&) {
    }
    unsavedReceipts_.clear();
}

// Inside the batch's transaction, after its saves: each subject they left
// unranked, once, journalled (where balancing moves results) as its last save.
void EntryServer::rankUnrankedSubjects(Database& db, const QVector<Handled>& handled) {
    QHash<QPair<QString, QString>, ChangeSource> subjects;
    QVector<QPair<QString, QString>> order;
    for (const Handled& h : handled) {
        if (!h.unranked) continue;
        const QPair<QString, QString> key{h.unranked->interviewCode, h.unranked->subject};
        if (!subjects.contains(key)) order.push_back(key);
        subjects.insert(key, h.unranked->change);
    }
    for (const auto& key : order) rankAndBalanceSubject(db, subjects.value(key), key.first, key.second);
}

EntryServer::Handled EntryServer::handle(Database& db, const Pending& pending, bool deferRanking) {
    const QString& id = pending.message.id;
    const QString contentHash = id.isEmpty() ? QString() : messageContentHash(pending.message.text);
    if (!id.isEmpty()) {
        const bool sameBatch = answeredInBatch_.contains(id);
        if (const std::optional<Receipt> receipt = receiptOf(db, id)) {
            // Answered before: the same reply, nothing changed, logged once.
            // A reply given earlier in this very batch stands or falls with it.
            // The same id with other content is not a resend: refused, never answered with the old result.
            if (!receipt->contentHash.isEmpty() && receipt->contentHash != contentHash)
                return {QStringLiteral("error消息编号已用于另一条内容不同的消息，本条没有保存。"), QStringLiteral("拒绝："),
                        QStringLiteral("消息编号%1已用于另一条内容不同的消息。").arg(id.left(40))};
            if (pending.tag != kStart) return {receipt->reply, QString(), QString(), sameBatch};
            return {receipt->reply, QStringLiteral("重发已存："),
                    candidateText(pending.body.section(QLatin1Char(':'), 0, 0), pending.body.section(QLatin1Char(':'), 1, 1)),
                    sameBatch};
        }
    }
    if (pending.tag != kStart) {
        const Handled h = confirmation(pending);
        if (!id.isEmpty()) unsavedReceipts_.insert(id, {Receipt{h.reply, contentHash}, clock_.now().toString(Qt::ISODate)});
        return h;
    }
    // A refusal (DbError) goes to processBatch, which runs the batch again without this save.
    Handled h = entry(db, pending, deferRanking);
    if (!id.isEmpty()) answeredInBatch_.insert(id, Receipt{h.reply, contentHash});
    return h;
}

EntryServer::Handled EntryServer::entry(Database& db, const Pending& pending, bool deferRanking) {
    EntryMarks marks;
    if (!parseEntryPayload(pending.body, &marks))
        throw DbError(QStringLiteral("收到的成绩格式不正确。"), DbError::Kind::Refused);
    // On a shared server the journal names the room that received the save too.
    const QString receivedIn = db.isServer() ? readRoomName(programFolder_) + QStringLiteral("；") : QString();
    const ChangeSource change{clock_.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                              receivedIn + QStringLiteral("录分客户端 ") + pending.address, QStringLiteral("远程保存")};
    QString unrankedSubject;
    const QString pair = tallyEntryWithinTransaction(db, marks, change, deferRanking ? &unrankedSubject : nullptr);
    const QString answer = QStringLiteral("defen") + pair;
    if (!pending.message.id.isEmpty())
        storeReceipt(db, pending.message.id, answer, clock_.now().toString(Qt::ISODate),
                     messageContentHash(pending.message.text));
    const QString candidate = candidateText(marks.interviewCode, marks.recordNumber);
    // An old client's save is marked in the log; a paired room's is confirmed by its "bsure".
    Handled h{answer, QString(), QString(), true};
    if (pending.message.signature == Signature::None) h = {answer, QStringLiteral("未签名保存："), candidate, true};
    if (!unrankedSubject.isEmpty()) h.unranked = Handled::Unranked{marks.interviewCode, unrankedSubject, change};
    return h;
}

EntryServer::Handled EntryServer::confirmation(const Pending& pending) {
    const QString answer =
        pending.tag == kConfirm ? QStringLiteral("bover") + clock_.now().toString(QStringLiteral("hh:mm:ss")) : QString();
    return {answer, pending.tag == kConfirm ? QStringLiteral("保存成功：") : QStringLiteral("打印成功："), pending.body,
            false};
}

}  // namespace kelvor
