#include "links/MessageFramer.h"

#include "links/Gbk.h"
#include "links/SignedMessage.h"

#include <QPointer>
#include <QTcpSocket>
#include <array>

namespace kelvor {

MessageFramer::MessageFramer(QTcpSocket* socket, MessageCutter cutter, Limits limits)
    : QObject(socket), socket_(socket), cutter_(std::move(cutter)), limits_(limits) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(limits_.quietMs);
    connect(&quiet_, &QTimer::timeout, this, [this] { cut(true); });
    idle_.setSingleShot(true);
    if (limits_.idleMs > 0) {
        idle_.setInterval(limits_.idleMs);
        connect(&idle_, &QTimer::timeout, this, &MessageFramer::idle);
        idle_.start();
    }
    socket_->setReadBufferSize(limits_.maxBytes + 1);
    connect(socket_, &QTcpSocket::readyRead, this, &MessageFramer::read);
}

void MessageFramer::reset() {
    buffer_.clear();
    quiet_.stop();
}

void MessageFramer::read() {
    const QPointer<MessageFramer> alive(this);
    if (limits_.idleMs > 0) idle_.start();
    // Each turn takes at least one byte and never lets the buffer grow past
    // one byte over the limit; the socket itself buffers no more than that.
    while (socket_->bytesAvailable() > 0) {
        buffer_ += socket_->read(limits_.maxBytes + 1 - buffer_.size());
        if (buffer_.size() > limits_.maxBytes) {
            buffer_.clear();
            quiet_.stop();
            Q_EMIT overflow();
            if (!alive) return;
            continue;
        }
        cut(false);
        if (!alive) return;
    }
    if (!buffer_.isEmpty()) quiet_.start();
}

void takeMessages(QByteArray& buffer, const MessageCutter& cutter, bool quiet,
                  const std::function<bool(const QByteArray&)>& take) {
    while (!buffer.isEmpty()) {
        qsizetype skip = 0;
        while (skip < buffer.size() && static_cast<unsigned char>(buffer[skip]) <= 32) ++skip;
        buffer.remove(0, skip);
        if (buffer.isEmpty()) break;
        qsizetype length = std::min(cutter(buffer, quiet), buffer.size());
        if (length <= 0) {
            if (!quiet) break;
            length = buffer.size();
        }
        const QByteArray one = buffer.left(length);
        buffer.remove(0, length);
        if (!take(one)) return;
    }
}

void MessageFramer::cut(bool quiet) {
    const QPointer<MessageFramer> alive(this);
    takeMessages(buffer_, cutter_, quiet, [this, &alive](const QByteArray& one) {
        Q_EMIT message(one);
        return !alive.isNull();  // the receiver may have closed the connection
    });
}

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first place after the front where one of `tags` starts and `boundary`
// accepts the byte before it; 0 when there is none.
template <std::size_t N, typename Boundary>
qsizetype nextTag(const QByteArray& buffer, const std::array<const char*, N>& tags, Boundary boundary) {
    qsizetype best = 0;
    for (const char* tag : tags)
        for (qsizetype at = buffer.indexOf(tag, 1); at > 0 && (best == 0 || at < best);
             at = buffer.indexOf(tag, at + 1))
            if (boundary(buffer, at)) {
                best = at;
                break;
            }
    return best;
}

QByteArray trimmedEnd(const QByteArray& buffer) {
    qsizetype end = buffer.size();
    while (end > 0 && static_cast<unsigned char>(buffer[end - 1]) <= 32) --end;
    return buffer.left(end);
}

constexpr std::array<const char*, 3> kCountdownTags{"start", "stop", "over"};
constexpr std::array<const char*, 6> kEntryTags{"start", "bsure", "print", "defen", "bover", "error"};

}  // namespace

qsizetype cutCountdownText(const QByteArray& buffer, bool) {
    if (const qsizetype next = nextTag(buffer, kCountdownTags,
                                       [](const QByteArray& b, qsizetype at) { return !isLetter(b[at - 1]); }))
        return next;
    const QByteArray text = trimmedEnd(buffer);
    return text == "stop" || text == "over" ? buffer.size() : 0;
}

qsizetype cutDisplayText(const QByteArray& buffer, bool) {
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

qsizetype cutEntryText(const QByteArray& buffer, bool) {
    if (const qsizetype length = signedMessageLength(buffer)) return length;
    // An unsigned message of an old client runs up to the next tag. A signed
    // message still arriving has its suffix ahead: no tag inside it counts.
    if (buffer.indexOf('#') >= 0) return 0;
    return nextTag(buffer, kEntryTags, [](const QByteArray& b, qsizetype at) { return !isLetter(b[at - 1]); });
}

}  // namespace kelvor
