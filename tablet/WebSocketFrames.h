#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace kelvor {

// One thing a judge's page said over its WebSocket.
struct WebSocketEvent {
    enum class Kind { Text, Binary, Ping, Pong, Close };
    Kind kind = Kind::Text;
    QByteArray payload;  // a text's UTF-8, a ping's data (to be echoed)
};

// Close codes of RFC 6455 that the room's server sends.
enum class WebSocketClose : quint16 {
    Normal = 1000,
    ProtocolError = 1002,
    InvalidText = 1007,
    TooLarge = 1009,
};

// Reads the frames a browser sends, as RFC 6455 requires of a server: every
// frame masked, no reserved bits, known opcodes, control frames short and
// whole, fragments in order, a message no larger than the bound, texts in
// valid UTF-8. The first fault ends the reading (the connection is closed
// with its code); bytes are taken as they come, in pieces or many at once.
class WebSocketReader {
public:
    explicit WebSocketReader(qsizetype maxMessageBytes);

    // Takes the bytes and appends the whole messages they complete. False on
    // a fault: `fault()` says which close code it calls for.
    bool read(const QByteArray& bytes, QVector<WebSocketEvent>& events);
    WebSocketClose fault() const { return fault_; }
    // Bytes held of a frame not yet whole.
    qsizetype held() const { return buffer_.size() - start_ + message_.size(); }

private:
    bool takeFrame(QVector<WebSocketEvent>& events, bool& needMore);
    bool fail(WebSocketClose code);

    qsizetype maxMessageBytes_;
    QByteArray buffer_;
    qsizetype start_ = 0;      // where the next frame begins in the buffer
    QByteArray message_;       // a fragmented message's parts so far
    int messageOpcode_ = 0;    // its opcode; 0 when none is under way
    WebSocketClose fault_ = WebSocketClose::Normal;
};

// A frame as the server sends it (final, unmasked).
QByteArray webSocketFrame(WebSocketEvent::Kind kind, const QByteArray& payload);
QByteArray webSocketCloseFrame(WebSocketClose code);
// The Sec-WebSocket-Accept value for a handshake's key.
QByteArray webSocketAccept(const QByteArray& key);

}  // namespace kelvor
