#include "voxen/EntryForwarder.h"

#include "entry/RosterFingerprint.h"

#include "store/Database.h"
#include "scoring/Marks.h"
#include "store/Outbox.h"
#include "ui/LinkSwitch.h"
#include "links/EntryPayload.h"
#include "links/Gbk.h"
#include "links/LinkClient.h"
#include "links/PeerIni.h"
#include "links/SignedMessage.h"
#include "ui/Prompt.h"

#include <QEventLoop>
#include <QWidget>

namespace kelvor {

namespace {

const QString kConnectFailed =
    QStringLiteral("连接失败，是否已经运行了Kelvor程序并拷贝Data.mdb和Input.ini文件至此目录？");

}  // namespace

EntryForwarder::EntryForwarder(Database* db, Settings settings, QWidget* messageParent)
    : QObject(messageParent),
      db_(db),
      settings_(std::move(settings)),
      messageParent_(messageParent),
      link_(new LinkClient(settings_.port, this, settings_.quietMs)) {
    retry_.setInterval(settings_.retryMs);
    connect(&retry_, &QTimer::timeout, this, &EntryForwarder::retry);
    connect(link_, &LinkClient::connected, this, [this] {
        quietAttempt_ = false;
        inFlight_.clear();
        unansweredLastTurn_.clear();
        nonce_.clear();
        // A paired room first asks for the connection's nonce; the queue goes once it is known.
        if (!pairingKey_.isEmpty())
            askForNonce();
        else
            sendPending();
        keepRetrying();
    });
    connect(link_, &LinkClient::disconnected, this, [this] {
        inFlight_.clear();
        if (pending() > 0) retry_.start();
    });
    connect(link_, &LinkClient::failed, this, [this](LinkClient::Failure failure) {
        const bool quiet = quietAttempt_ && failure == LinkClient::Failure::Connect;
        quietAttempt_ = false;
        if (!quiet)
            Prompt::notice(messageParent_, linkFailureText(failure, kConnectFailed), Prompt::NoticeKind::Warning);
        inFlight_.clear();
        if (pending() > 0) retry_.start();
    });
    connect(link_, &LinkClient::receivedBytes, this, &EntryForwarder::received);
}

void EntryForwarder::open() {
    pairingKey_ = readPairingKey(settings_.programFolder).toLatin1();
    link_->open(readPeerAddress(settings_.programFolder, kInputIni));
}

// While saves wait the timer runs, whether or not the line is up: a save
// Kelvor refused or never answered goes again on the next turn.
void EntryForwarder::keepRetrying() {
    if (pending() == 0)
        retry_.stop();
    else if (!retry_.isActive())
        retry_.start();
}

void EntryForwarder::retry() {
    if (link_->isConnecting()) return;
    if (pending() == 0) {
        retry_.stop();
        return;
    }
    if (link_->isConnected()) {
        // Kelvor answers a save it already stored from its receipt, so
        // sending every waiting save again stores nothing twice. A room
        // without a pairing key would only be refused again: its saves wait
        // for the next connection, after Input.ini is copied.
        if (pairingKey_.isEmpty()) return;
        if (nonce_.isEmpty()) {
            askForNonce();
            return;
        }
        // Refused saves have left the in-flight list; one still unanswered
        // since the last turn goes again too.
        for (const QString& id : std::as_const(unansweredLastTurn_))
            if (inFlight_.contains(id)) inFlight_.removeAll(id);
        sendPending();
        unansweredLastTurn_ = inFlight_;
        return;
    }
    quietAttempt_ = true;
    open();
}

int EntryForwarder::pending() const {
    if (!db_) return 0;
    try {
        return outboxCount(*db_);
    } catch (const DbError&) {
        return 0;
    }
}

TallyOutcome EntryForwarder::saveAndQueue(const TallyRequest& request, const QVector<QStringList>& columns,
                                          const QString& title) {
    Transaction tx(*db_);
    const TallyOutcome outcome = tallyWithinTransaction(*db_, request);
    addToOutbox(*db_, {newMessageId(), request.interviewCode, request.recordNumber,
                       QStringLiteral("start") + buildEntryPayload(request.interviewCode, request.recordNumber, columns),
                       title});
    tx.commit();
    Q_EMIT pendingChanged(pending());
    return outcome;
}

bool EntryForwarder::forward() {
    if (!waitForLink()) {
        if (pending() > 0) retry_.start();
        return false;
    }
    sendPending();  // on a fresh connection this already ran
    keepRetrying();
    return true;
}

std::optional<QString> EntryForwarder::kelvorRosterFingerprint(const QString& code, const QString& subject) {
    if (pairingKey_.isEmpty()) pairingKey_ = readPairingKey(settings_.programFolder).toLatin1();
    // Asked only on a link that is up or coming up: a room cut off from
    // Kelvor saves without waiting twice (its saves are tallied again when
    // they arrive).
    if (pairingKey_.isEmpty() || !(link_->isConnected() || link_->isConnecting()) || !waitForLink()) return std::nullopt;
    rosterQuestion_ = newMessageId();
    rosterAnswer_.reset();
    send(kRosterTag + code + QLatin1Char('\t') + subject, rosterQuestion_);
    QEventLoop wait;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
    connect(this, &EntryForwarder::rosterAnswered, &wait, &QEventLoop::quit);
    connect(link_, &LinkClient::failed, &wait, &QEventLoop::quit);
    limit.start(settings_.connectWaitMs);
    if (!rosterAnswer_) wait.exec();
    rosterQuestion_.clear();
    return rosterAnswer_;
}

bool EntryForwarder::linkReady() const { return link_->isConnected() && (pairingKey_.isEmpty() || !nonce_.isEmpty()); }

// Waits up to connectWaitMs for a link that has its nonce.
bool EntryForwarder::waitForLink() {
    const auto ready = [this] { return linkReady(); };
    if (!ready()) {
        quietAttempt_ = false;
        if (!link_->isConnected() && !link_->isConnecting()) open();
        QEventLoop wait;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
        connect(link_, &LinkClient::connected, &wait, [&wait, ready] {
            if (ready()) wait.quit();
        });
        connect(this, &EntryForwarder::greeted, &wait, &QEventLoop::quit);
        connect(link_, &LinkClient::failed, &wait, &QEventLoop::quit);
        limit.start(settings_.connectWaitMs);
        if (!ready()) wait.exec();
    }
    return ready();
}

void EntryForwarder::askForNonce() {
    link_->sendBytes(signMessage(QByteArray(kHelloTag), newMessageId(), pairingKey_));
}

void EntryForwarder::sendPending() {
    if (!db_ || (!pairingKey_.isEmpty() && nonce_.isEmpty())) return;
    try {
        for (const OutboxEntry& entry : outboxEntries(*db_)) {
            if (inFlight_.contains(entry.messageId)) continue;
            inFlight_ << entry.messageId;
            send(entry.message, entry.messageId);
        }
    } catch (const DbError& e) {
        Prompt::notice(messageParent_, QStringLiteral("读取待发送成绩时错误：") + e.message(),
                       Prompt::NoticeKind::Warning);
    }
}

void EntryForwarder::send(const QString& text, const QString& messageId) {
    // Without a pairing key the client speaks as old clients did, unsigned.
    const QByteArray bytes = toGbk(text);
    link_->sendBytes(pairingKey_.isEmpty() ? bytes : signMessage(bytes, messageId, pairingKey_, nonce_));
}

void EntryForwarder::sendPrintNotice(const QString& title) {
    if (link_->isConnected()) send(QStringLiteral("print") + title, newMessageId());
}

// The queued save a reply answers: the one its id names, or for an unsigned
// reply the oldest one in flight (replies come in the order sent).
QString EntryForwarder::takeAnswered(const QString& messageId) {
    if (!messageId.isEmpty()) {
        inFlight_.removeAll(messageId);
        return messageId;
    }
    return inFlight_.isEmpty() ? QString() : inFlight_.takeFirst();
}

void EntryForwarder::received(const QByteArray& bytes) {
    const OpenedMessage message = openMessage(bytes, pairingKey_);
    if (message.signature == Signature::Invalid) return;  // not from our Kelvor
    const QString text = trimControl(fromGbk(message.text));
    if (text.size() <= 5) return;
    const QString tag = text.left(5);
    if (tag == QLatin1String(kHelloTag)) {
        // Kelvor's greeting: the nonce every message of this connection is signed with.
        if (message.signature != Signature::Valid) return;
        nonce_ = text.mid(5).toLatin1();
        sendPending();
        Q_EMIT greeted();
        return;
    }
    if (tag == kRosterTag) {
        // Only the answer to the question asked now, signed by this Kelvor.
        if (message.signature == Signature::Valid && !rosterQuestion_.isEmpty() && message.id == rosterQuestion_) {
            rosterAnswer_ = text.mid(5);
            Q_EMIT rosterAnswered();
        }
        return;
    }
    Q_EMIT replyReceived();
    // A paired client takes results and acknowledgements only when signed:
    // an unsigned one could drop a save from the queue.
    if (!pairingKey_.isEmpty() && message.signature == Signature::None && tag != QStringLiteral("error")) return;
    if (tag == QStringLiteral("defen"))
        resultPair(message.id, text.mid(5));
    else if (tag == QStringLiteral("error"))
        refused(message.id, text.mid(5));
    else if (tag == QStringLiteral("bover"))
        Prompt::notice(messageParent_, QStringLiteral("成功保存考生分数到Kelvor中"));
}

void EntryForwarder::resultPair(const QString& messageId, const QString& body) {
    const QString id = takeAnswered(messageId);
    if (id.isEmpty() || !db_) return;
    try {
        const std::optional<OutboxEntry> entry = outboxEntry(*db_, id);
        if (!entry) return;  // answered before
        removeFromOutbox(*db_, id);
        lastRefusal_.clear();
        Q_EMIT pendingChanged(pending());
        keepRetrying();
        // Kelvor's result pair against this room's own results of the same candidate.
        const qsizetype colon = body.indexOf(QLatin1Char(':'));
        const QString a = colon < 0 ? QString() : body.left(colon);
        const QString b = colon < 0 ? body : body.mid(colon + 1);
        Statement own = db_->prepare(
            QStringLiteral("select coalesce(原始得分, 最后得分), 结构得分 from 考生得分 where 面试代号=? and 考生序号=? "
                           "order by 编号 limit 1"));
        own.bind({entry->interviewCode, entry->recordNumber});
        const bool found = own.next();
        const QString finalMark = found ? markText(own.value(0)) : QString();
        const QString structureMark = found ? markText(own.value(1)) : QString();
        if (finalMark == a && structureMark == b)
            send(QStringLiteral("bsure") + entry->title, newMessageId());
        else
            Prompt::notice(messageParent_,
                           QStringLiteral("保存统分失败，请按下保存统分按钮后重试！") + finalMark + QStringLiteral(":") + a +
                               QStringLiteral(":") + structureMark + QStringLiteral(":") + b,
                           Prompt::NoticeKind::Warning);
    } catch (const DbError& e) {
        Prompt::notice(messageParent_, QStringLiteral("保存错误：") + e.message(), Prompt::NoticeKind::Warning);
    }
}

void EntryForwarder::refused(const QString& messageId, const QString& reason) {
    // The save stays queued: it goes again on the retry timer's next turn.
    takeAnswered(messageId);
    keepRetrying();
    // The same refusal of every retry is said once.
    if (reason == lastRefusal_) return;
    lastRefusal_ = reason;
    Prompt::notice(messageParent_, QStringLiteral("Kelvor未能保存该考生的成绩：") + reason,
                   Prompt::NoticeKind::Warning);
}

}  // namespace kelvor
