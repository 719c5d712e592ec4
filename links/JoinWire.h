#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

class QTcpSocket;

namespace kelvor {

// The join link: each message is four bytes of length (big-endian) and the
// message; before the code is confirmed a message is a small JSON object,
// after it a sealed one (JoinKeys). Ports and the discovery texts:
inline constexpr quint16 kJoinPort = 1985;           // Kelvor's join server (TCP)
inline constexpr quint16 kJoinDiscoveryPort = 1984;  // Kelvor's answer to a search (UDP)
inline constexpr char kJoinFind[] = "KELVOR-FIND 1";
inline constexpr char kJoinHere[] = "KELVOR-HERE 1";

// What joins: a further room (Voxen), the countdown screen or the score screen.
inline const QString kJoinRoom = QStringLiteral("room");
inline const QString kJoinCountdown = QStringLiteral("countdown");
inline const QString kJoinDisplay = QStringLiteral("display");
QString joinKindName(const QString& kind);  // "考场", "倒计时显示屏", "成绩显示屏"

// Bounds on what a side reads: an unsealed message (the hello, the public
// key) and one sealed piece of a file.
inline constexpr qsizetype kJoinSmallMessage = 4096;
inline constexpr qsizetype kJoinPiece = 1 << 20;
inline constexpr qint64 kJoinLargestFile = qint64(4) << 30;  // a Data.mdb of a very large site

QByteArray joinFrame(const QByteArray& message);
QByteArray joinJson(const QJsonObject& message);

// Cuts whole messages off the front of a connection's buffer. A length over
// `bound` makes the reader fail (the connection is then closed).
class JoinFrameReader {
public:
    explicit JoinFrameReader(qsizetype bound) : bound_(bound) {}
    void setBound(qsizetype bound) { bound_ = bound; }
    void append(const QByteArray& bytes) { buffer_ += bytes; }
    // The next whole message, if there is one.
    std::optional<QByteArray> next();
    bool failed() const { return failed_; }

private:
    qsizetype bound_;
    QByteArray buffer_;
    bool failed_ = false;
};

// A search's answer: "KELVOR-HERE 1 <port> <computer name>"; nothing for
// any other datagram.
struct JoinAnswer {
    quint16 port = 0;
    QString name;
};
std::optional<JoinAnswer> readJoinAnswer(const QByteArray& datagram);
QByteArray joinAnswer(quint16 port, const QString& name);

}  // namespace kelvor

Q_DECLARE_METATYPE(kelvor::JoinAnswer)
