/*
 * Turns a client's WebSocket byte stream into events and builds the frames and handshake value
 * sent back. Bytes collect in one buffer, from which frames are taken until the remainder is
 * incomplete; data frames are unmasked and joined into a message, while control frames become
 * events at once. A fault is remembered and drops all held bytes, so a reader serves one
 * connection and takes nothing after its first error. The frame builders keep no state and can be
 * called in any order.
 */
#include "tablet/WebSocketFrames.h"

#include <QCryptographicHash>
#include <QString>

namespace kelvor {

namespace {

enum Opcode : int { Continuation = 0x0, TextFrame = 0x1, BinaryFrame = 0x2, CloseFrame = 0x8, PingFrame = 0x9, PongFrame = 0xA };

constexpr qsizetype kLongestControlPayload = 125;

bool isControl(int opcode) { return opcode >= 0x8; }

// Valid UTF-8 comes back byte for byte; anything else comes back with
// replacement characters in place of the bad bytes.
bool validUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

}  // namespace

WebSocketReader::WebSocketReader(qsizetype maxMessageBytes) : maxMessageBytes_(maxMessageBytes) {}

bool WebSocketReader::fail(WebSocketClose code) {
    // Recording the code also blocks later reads. Returning false lets a caller record the fault
    // and leave in one statement.
    fault_ = code;
    buffer_.clear();
    message_.clear();
    return false;
}

bool WebSocketReader::read(const QByteArray& bytes, QVector<WebSocketEvent>& events) {
    // Normal doubles as "no fault yet", so it must never be passed to fail().
    if (fault_ != WebSocketClose::Normal) return false;
    buffer_ += bytes;
    // Frames are read from `start_` on and leave the buffer together at the
    // end, so a read of many small frames costs its length once.
    start_ = 0;
    for (;;) {
        bool needMore = false;
        // Events from frames completed earlier in this call stay in the list even when a later
        // frame faults.
        if (!takeFrame(events, needMore)) return false;
        if (needMore) break;
    }
    buffer_.remove(0, start_);
    return true;
}

// Takes one whole frame off the front of the buffer; `needMore` when the
// frame is not whole yet. Each frame taken consumes at least its two bytes.
bool WebSocketReader::takeFrame(QVector<WebSocketEvent>& events, bool& needMore) {
    const qsizetype n = buffer_.size() - start_;
    const auto byte = [this](qsizetype i) { return static_cast<unsigned char>(buffer_[start_ + i]); };
    // Each needMore exit leaves start_ and the message state untouched, so the next read parses
    // the same frame again from its first byte.
    if (n < 2) {
        needMore = true;
        return true;
    }
    const bool final = byte(0) & 0x80;
    if (byte(0) & 0x70) return fail(WebSocketClose::ProtocolError);  // no extension was agreed
    const int opcode = byte(0) & 0x0F;
    if (!(byte(1) & 0x80)) return fail(WebSocketClose::ProtocolError);  // a client's frame is always masked
    quint64 length = byte(1) & 0x7F;
    qsizetype at = 2;
    // 126 and 127 are markers, not lengths: the real length follows in 2 or 8 bytes, high byte
    // first. Bytes 0x01 0x00 after a 126 give 256.
    if (length == 126 || length == 127) {
        const int digits = length == 126 ? 2 : 8;
        if (n < at + digits) {
            needMore = true;
            return true;
        }
        length = 0;
        for (int k = 0; k < digits; ++k) length = (length << 8) | byte(at + k);
        at += digits;
        // With the top bit refused, the length fits a qsizetype and adding the held message size
        // cannot wrap.
        if (digits == 8 && (length >> 63)) return fail(WebSocketClose::ProtocolError);
    }
    const bool known = opcode == Continuation || opcode == TextFrame || opcode == BinaryFrame ||
                       opcode == CloseFrame || opcode == PingFrame || opcode == PongFrame;
    if (!known) return fail(WebSocketClose::ProtocolError);
    if (isControl(opcode) && (!final || length > quint64(kLongestControlPayload)))
        return fail(WebSocketClose::ProtocolError);
    // Judged before the payload arrives: a stated length past the bound ends it.
    if (!isControl(opcode) && quint64(message_.size()) + length > quint64(maxMessageBytes_))
        return fail(WebSocketClose::TooLarge);
    // This wait comes after the checks above, so a bad header is refused without buffering its
    // payload.
    if (n < at + 4 + qsizetype(length)) {
        needMore = true;
        return true;
    }
    // Points into buffer_, which must stay unmodified until the unmasking loop is done.
    const char* mask = buffer_.constData() + start_ + at;
    at += 4;
    QByteArray payload = buffer_.mid(start_ + at, qsizetype(length));
    for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ mask[i % 4]);
    start_ += at + qsizetype(length);

    // Returning here leaves message_ and messageOpcode_ alone, so a ping may arrive between two
    // fragments of a message.
    if (isControl(opcode)) {
        const WebSocketEvent::Kind kind = opcode == CloseFrame ? WebSocketEvent::Kind::Close
                                          : opcode == PingFrame ? WebSocketEvent::Kind::Ping
                                                                : WebSocketEvent::Kind::Pong;
        events.append({kind, payload});
        return true;
    }
    if (opcode == Continuation) {
        // A continuation needs a message under way, and a new text or binary frame needs none.
        if (messageOpcode_ == 0) return fail(WebSocketClose::ProtocolError);
    } else {
        if (messageOpcode_ != 0) return fail(WebSocketClose::ProtocolError);
        messageOpcode_ = opcode;
    }
    message_ += payload;
    if (!final) return true;
    const bool text = messageOpcode_ == TextFrame;
    // Checked on the joined message because a multi-byte character may be split across fragments.
    if (text && !validUtf8(message_)) return fail(WebSocketClose::InvalidText);
    events.append({text ? WebSocketEvent::Kind::Text : WebSocketEvent::Kind::Binary, message_});
    message_.clear();
    messageOpcode_ = 0;
    return true;
}

QByteArray webSocketFrame(WebSocketEvent::Kind kind, const QByteArray& payload) {
    int opcode = TextFrame;
    switch (kind) {
    case WebSocketEvent::Kind::Text: opcode = TextFrame; break;
    case WebSocketEvent::Kind::Binary: opcode = BinaryFrame; break;
    case WebSocketEvent::Kind::Ping: opcode = PingFrame; break;
    case WebSocketEvent::Kind::Pong: opcode = PongFrame; break;
    case WebSocketEvent::Kind::Close: opcode = CloseFrame; break;
    }
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    const quint64 length = quint64(payload.size());
    // The shortest form that fits is used: 125 takes one length byte, 126 takes three (126, 0,
    // 126), and 65536 takes nine.
    if (length < 126) {
        frame.append(char(length));
    } else if (length <= 0xFFFF) {
        frame.append(char(126));
        frame.append(char(length >> 8)).append(char(length & 0xFF));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.append(char((length >> shift) & 0xFF));
    }
    return frame + payload;
}

QByteArray webSocketCloseFrame(WebSocketClose code) {
    // The code travels high byte first: 1002 is 0x03EA, sent as 0x03 then 0xEA.
    const quint16 value = static_cast<quint16>(code);
    return webSocketFrame(WebSocketEvent::Kind::Close, QByteArray{char(value >> 8), char(value & 0xFF)});
}

QByteArray webSocketAccept(const QByteArray& key) {
    static const QByteArray guid = QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    // The key is hashed as the text received, not base64-decoded first; the raw 20-byte digest
    // encodes to 28 characters.
    return QCryptographicHash::hash(key + guid, QCryptographicHash::Sha1).toBase64();
}

}  // namespace kelvor
