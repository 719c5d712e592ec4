#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace kelvor {

// The key agreement of a room or screen joining Kelvor. Each side makes an
// X25519 key pair and sends its public half; from the shared secret and both
// public halves come the session key and a six-digit code that both sides
// show. Someone between the two agrees a different secret with each, so the
// two codes differ (they match by chance once in a million): when the scorer
// types into Kelvor the code the room shows, the two are bound. Nothing
// secret travels before that, and everything after it (the pairing key, the
// database) is sealed under the session key with AES-256-GCM.
class JoinKeys {
public:
    enum class Side { Kelvor, Joiner };

    explicit JoinKeys(Side side);
    ~JoinKeys();
    JoinKeys(const JoinKeys&) = delete;
    JoinKeys& operator=(const JoinKeys&) = delete;

    QByteArray publicKey() const;  // 32 bytes
    // Agrees with the other side's public key; false for a malformed one.
    bool agree(const QByteArray& otherPublicKey);
    bool agreed() const { return !sessionKey_.isEmpty(); }
    // The six digits both sides show (empty before agreeing).
    QString code() const { return code_; }

    // A message from this side, sealed (each side numbers its own messages;
    // the other side reads them in order, so none can be dropped, repeated
    // or reordered unnoticed).
    QByteArray seal(const QByteArray& plain);
    // The other side's next message, or nothing when it was not sealed by
    // them under this session (then the join is over).
    std::optional<QByteArray> open(const QByteArray& sealed);

private:
    struct Pair;
    Side side_;
    std::unique_ptr<Pair> pair_;
    QByteArray sessionKey_;
    QString code_;
    quint64 sent_ = 0, received_ = 0;
};

// Codes compared as typed: blanks ignored, six digits.
bool sameJoinCode(const QString& typed, const QString& code);

}  // namespace kelvor
