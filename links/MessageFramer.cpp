#include "links/MessageFramer.h"

#include "links/Gbk.h"
#include "links/EntryPayload.h"
#include "links/SignedMessage.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <array>

namespace kelvor {

MessageFramer::MessageFramer(QTcpSocket* socket, MessageCutter cutter, Limits limits)
    : QObject(socket), socket_(socket), cutter_(std::move(cutter)), limits_(limits) {
    settle_.setSingleShot(true);
    settle_.setInterval(limits_.settleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { cut(Quiet::Settled); });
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
    settle_.stop();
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
            settle_.stop();
            quiet_.stop();
            Q_EMIT overflow();
            if (!alive || discarded_) return;
        }
    }
    if (buffer_.isEmpty()) {
        settle_.stop();
        quiet_.stop();
        return;
    }
    if (limits_.settleMs > 0) settle_.start();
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
    while (!buffer.isEmpty()) {
        qsizetype skip = 0;
        while (skip < buffer.size() && static_cast<unsigned char>(buffer[skip]) <= 32) ++skip;
        if (skip == buffer.size()) {
            // Only blanks: nothing to take, and nothing worth keeping once quiet.
            if (quiet == Quiet::Long) buffer.clear();
            break;
        }
        if (!keepLeadingBlanks) buffer.remove(0, skip);
        qsizetype length = cutter(buffer, quiet);
        if (length == kWaitForMore) break;
        length = std::min(length, buffer.size());
        if (length <= 0) {
            if (quiet != Quiet::Long) break;
            length = buffer.size();
        }
        const QByteArray one = buffer.left(length);
        buffer.remove(0, length);
        if (!take(one)) return;
    }
}

void MessageFramer::cut(Quiet quiet) {
    const QPointer<MessageFramer> alive(this);
    takeMessages(
        buffer_, cutter_, quiet,
        [this, &alive](const QByteArray& one) {
            // Only a complete message shows the connection is alive.
            if (limits_.idleMs > 0) idle_.start();
            Q_EMIT message(one);
            return !alive.isNull() && !discarded_;  // the receiver may have closed the connection
        },
        limits_.keepLeadingBlanks);
    if (alive && buffer_.isEmpty()) {
        settle_.stop();
        quiet_.stop();
    }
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

qsizetype cutEntry(const QByteArray& buffer, Quiet quiet, const EntryShapeOf& shapeOf) {
    if (const qsizetype length = signedMessageLength(buffer)) return length;
    // A signed text waits for its whole suffix: its length is stated there.
    if (signatureUnderWay(buffer)) return kWaitForMore;
    // An unsigned message of an old client runs up to the next tag. A signed
    // message still arriving has its suffix ahead: no tag inside it counts.
    const qsizetype skip = leadingBlanks(buffer);
    if (buffer.indexOf('#', skip) < 0)
        if (const qsizetype next = nextTag(buffer.mid(skip), kEntryTags,
                                           [](const QByteArray& b, qsizetype at) { return !isLetter(b[at - 1]); }))
            return skip + next;
    if (quiet != Quiet::Settled || !shapeOf || buffer.indexOf('#') >= 0) return 0;
    // Settled: an unsigned text whose own structure is complete ends here.
    const QString text = fromGbk(buffer.mid(skip));
    const QString tag = text.left(5);
    if (tag == QStringLiteral("bsure") || tag == QStringLiteral("print")) {
        static const QRegularExpression notice(QStringLiteral("^名称：.*；科目：.*；序号：\\d+\\s*$"));
        return notice.match(text.mid(5)).hasMatch() ? buffer.size() : 0;
    }
    if (tag != QStringLiteral("start")) return 0;
    EntryMarks marks;
    if (!parseEntryPayload(text.mid(5), &marks)) return 0;
    const std::optional<EntryShape> shape = shapeOf(marks.interviewCode, marks.recordNumber);
    if (!shape || marks.groups.size() != shape->groups) return 0;
    for (const QStringList& group : marks.groups)
        if (group.size() != shape->judges) return 0;
    // An empty last field may be the start of a mark still under way: that
    // text waits for the quiet interval.
    if (marks.groups.back().back().isEmpty()) return 0;
    return buffer.size();
}

}  // namespace

qsizetype cutEntryText(const QByteArray& buffer, Quiet quiet) { return cutEntry(buffer, quiet, {}); }

MessageCutter entryCutter(EntryShapeOf shapeOf) {
    return [shapeOf = std::move(shapeOf)](const QByteArray& buffer, Quiet quiet) {
        return cutEntry(buffer, quiet, shapeOf);
    };
}

}  // namespace kelvor
