#pragma once

#include <QByteArray>
#include <QString>

namespace kelvor {

// Messages of the remote entry link between paired rooms carry their id and
// an HMAC-SHA256 under the pairing key after the text the peers have always
// sent:  text "#" id ":" length ":" 64 hex digits  where length is the byte
// count of text. The text keeps its tag and body; a receiver that does not
// know the suffix reads it as one more, malformed field and refuses it.
// Because the suffix states where it starts, a receiver knows exactly where
// a signed message ends, whatever pieces the network cut it into.

enum class Signature { None, Valid, Invalid };

struct OpenedMessage {
    QByteArray text;  // the message without its suffix
    QString id;       // empty without a suffix
    Signature signature = Signature::None;
};

// A fresh message id: 32 hex digits from the system's random source.
QString newMessageId();

// `text` with its id and signature appended. With a `nonce` (the one Kelvor
// gave this connection) the signature covers it too, though it is not sent:
// a message captured on one connection does not verify on another, so it
// cannot be replayed later (after Data.mdb is restored, say).
QByteArray signMessage(const QByteArray& text, const QString& id, const QByteArray& key,
                       const QByteArray& nonce = QByteArray());

// Length of the signed message at the front of `buffer`, suffix included,
// or 0 when the buffer holds no complete signed message yet.
qsizetype signedMessageLength(const QByteArray& buffer);

// Whether the bytes from some '#' to the end of `buffer` could still become
// a signature suffix as more bytes arrive: a signed message under way.
bool signatureUnderWay(const QByteArray& buffer);

// Splits a whole message into text, id and the verdict on its signature
// (made with `nonce`, when given).
OpenedMessage openMessage(const QByteArray& message, const QByteArray& key, const QByteArray& nonce = QByteArray());

// The connection's greeting: an entry client asks with a signed "hello"
// when it connects; Kelvor answers "hello" + the nonce it will expect every
// message of that connection to be signed with.
inline constexpr char kHelloTag[] = "hello";

}  // namespace kelvor
