#include "links/MessageFramer.h"

#include "links/Gbk.h"
#include "links/EntryPayload.h"
#include "links/SignedMessage.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <array>
#include <cstring>

namespace kelvor {

MessageFramer::MessageFramer(QTcpSocket* socket, MessageCutter cutter, Limits limits)
    : QObject(socket), socket_(socket), cutter_(std::move(cutter)), limits_(limits) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(limits_.quietMs);
    connect(&quiet_, &QTimer::timeout, this, [this] { cut(Quiet::Long); });
    idle_.setSingleShot(true);
    if (limits_.idleMs > 0) {
        idle_.setInterval(limits_.idleMs);
        connect(&idle_, &QTimer::timeout, this, &MessageFramer::idle);
        idle_.start();
    }
    socket_->setReadBufferSize(limits_.maxBytes + 1);
    connect(socket_, &QTcpSocket::readyRead, this, &MessageFramer::read);
    // The peer closed its side: what it sent last is not left uncut.
    connect(socket_, &QTcpSocket::readChannelFinished, this, &MessageFramer::peerClosed);
}

void MessageFramer::reset() {
    buffer_.clear();
    quiet_.stop();
    discarded_ = true;
}

void MessageFramer::read() {
    const QPointer<MessageFramer> alive(this);
    discarded_ = false;
    // Each turn reads at least one byte and never lets the buffer grow past
    // one byte over the limit; the socket itself buffers no more than that.
    // Whole messages leave the buffer before the bound is applied, so many
    // short messages in one write are never mistaken for one long one.
    while (socket_->bytesAvailable() > 0) {
        buffer_ += socket_->read(limits_.maxBytes + 1 - buffer_.size());
        cut(Quiet::None);
        if (!alive || discarded_) return;
        if (buffer_.size() > limits_.maxBytes) {
            buffer_.clear();
                quiet_.stop();
            Q_EMIT overflow();
            if (!alive || discarded_) return;
        }
    }
    if (buffer_.isEmpty()) {
        quiet_.stop();
        return;
    }
    if (limits_.quietMs > 0) quiet_.start();
}

void MessageFramer::peerClosed() {
    const QPointer<MessageFramer> alive(this);
    if (discarded_) return;
    read();
    if (!alive || discarded_) return;
    cut(Quiet::Long);
}

void takeMessages(QByteArray& buffer, const MessageCutter& cutter, Quiet quiet,
                  const std::function<bool(const QByteArray&)>& take, bool keepLeadingBlanks) {
    // The cutter sees the unread rest through a view (no copy), and what was
    // taken leaves the buffer in one removal at the end: a write of many short
    // texts is cut in time linear in its size.
    qsizetype from = 0;
    const auto finish = [&] { buffer.remove(0, from); };
    while (from < buffer.size()) {
        qsizetype skip = from;
        while (skip < buffer.size() && static_cast<unsigned char>(buffer[skip]) <= 32) ++skip;
        if (skip == buffer.size()) {
            // Only blanks: nothing to take, and nothing worth keeping once quiet.
            if (quiet == Quiet::Long) from = buffer.size();
            break;
        }
        if (!keepLeadingBlanks) from = skip;
        const QByteArray rest = QByteArray::fromRawData(buffer.constData() + from, buffer.size() - from);
        qsizetype length = cutter(rest, quiet);
        if (length == kWaitForMore) break;
        length = std::min(length, rest.size());
        if (length <= 0) {
            if (quiet != Quiet::Long) break;
            length = rest.size();
        }
        const QByteArray one(buffer.constData() + from, length);
        from += length;
        if (!take(one)) {
            // The receiver may have gone with the buffer's owner: touch nothing more.
            return;
        }
    }
    finish();
}

void MessageFramer::cut(Quiet quiet) {
    // Messages leave the buffer only when a cut ends: a cut started from a
    // receiver's handler would hand them out again.
    if (cutting_) return;
    const QPointer<MessageFramer> alive(this);
    cutting_ = true;
    takeMessages(
        buffer_, cutter_, quiet,
        [this, &alive](const QByteArray& one) {
            // Only a complete message shows the connection is alive.
            if (limits_.idleMs > 0) idle_.start();
            Q_EMIT message(one);
            return !alive.isNull() && !discarded_;  // the receiver may have closed the connection
        },
        limits_.keepLeadingBlanks);
    if (!alive) return;
    cutting_ = false;
    if (buffer_.isEmpty()) quiet_.stop();
}

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first place after the front where one of `tags` starts and `boundary`
// accepts the byte before it; 0 when there is none. One pass that stops at
// the first tag, so cutting a buffer of many texts costs its length once.
template <std::size_t N, typename Boundary>
qsizetype nextTag(const QByteArray& buffer, const std::array<const char*, N>& tags, Boundary boundary) {
    const char* data = buffer.constData();
    const qsizetype size = buffer.size();
    for (qsizetype at = 1; at < size; ++at) {
        for (const char* tag : tags) {
            if (data[at] != tag[0]) continue;
            const qsizetype length = qsizetype(std::strlen(tag));
            if (at + length <= size && std::memcmp(data + at, tag, std::size_t(length)) == 0 && boundary(buffer, at))
                return at;
        }
    }
    return 0;
}

QByteArray trimmedEnd(const QByteArray& buffer) {
    qsizetype end = buffer.size();
    while (end > 0 && static_cast<unsigned char>(buffer[end - 1]) <= 32) --end;
    return buffer.left(end);
}

constexpr std::array<const char*, 3> kCountdownTags{"start", "stop", "over"};
constexpr std::array<const char*, 6> kEntryTags{"start", "bsure", "print", "defen", "bover", "error"};

}  // namespace

qsizetype cutCountdownText(const QByteArray& buffer, Quiet) {
    if (const qsizetype next = nextTag(buffer, kCountdownTags,
                                       [](const QByteArray& b, qsizetype at) { return !isLetter(b[at - 1]); }))
        return next;
    const QByteArray text = trimmedEnd(buffer);
    return text == "stop" || text == "over" ? buffer.size() : 0;
}

qsizetype cutDisplayText(const QByteArray& buffer, Quiet) {
    // Kelvor's display message ends in ": ", so the next one follows a colon.
    const auto afterColon = [](const QByteArray& b, qsizetype at) {
        qsizetype i = at - 1;
        while (i > 0 && static_cast<unsigned char>(b[i]) <= 32) --i;
        return b[i] == ':';
    };
    if (const qsizetype next = nextTag(buffer, kCountdownTags, afterColon)) return next;
    const QByteArray text = trimmedEnd(buffer);
    if (text == "stop" || text == "over") return buffer.size();
    static const QByteArray scoreLabel = toGbk(QStringLiteral(":面试得分："));
    const bool whole = text.endsWith(':') && buffer.size() > text.size() && text.indexOf(scoreLabel) > 0;
    return whole ? buffer.size() : 0;
}

namespace {

// Leading characters of codes 0 to 32 that a signed text may carry.
qsizetype leadingBlanks(const QByteArray& buffer) {
    qsizetype skip = 0;
    while (skip < buffer.size() && static_cast<unsigned char>(buffer[skip]) <= 32) ++skip;
    return skip;
}

qsizetype cutEntry(const QByteArray& buffer) {
    // Without a '#' nothing in the buffer can be signed: one scan tells.
    const bool anyHash = std::memchr(buffer.constData(), '#', std::size_t(buffer.size())) != nullptr;
    if (anyHash) {
        if (const qsizetype length = signedMessageLength(buffer)) return length;
        // A signed text waits for its whole suffix: its length is stated there.
        if (signatureUnderWay(buffer)) return kWaitForMore;
        // A signed message still arriving has its suffix ahead: no tag inside it counts.
        return 0;
    }
    // An unsigned message of an old client runs up to the next tag; the last
    // one ends only when the line goes quiet, since any mark may still grow
    // ("9" may be the first digit of "95").
    const qsizetype skip = leadingBlanks(buffer);
    const QByteArray text = QByteArray::fromRawData(buffer.constData() + skip, buffer.size() - skip);
    if (const qsizetype next = nextTag(text, kEntryTags, [](const QByteArray& b, qsizetype at) { return !isLetter(b[at - 1]); }))
        return skip + next;
    return 0;
}

}  // namespace

qsizetype cutEntryText(const QByteArray& buffer, Quiet) { return cutEntry(buffer); }

}  // namespace kelvor
