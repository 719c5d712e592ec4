/*
 * Builds and parses the bytes of the join link: length-prefixed frames for TCP and the one-line
 * answer to a search. joinFrame() and JoinFrameReader are two halves of one format, as are
 * joinAnswer() and readJoinAnswer(), so a change to either half needs the same change in the
 * other.
 */
#include "links/JoinWire.h"

#include <QJsonDocument>
#include <QtEndian>

namespace kelvor {

QString joinKindName(const QString& kind) {
    if (kind == kJoinRoom) return QStringLiteral("考场");
    if (kind == kJoinCountdown) return QStringLiteral("倒计时显示屏");
    if (kind == kJoinDisplay) return QStringLiteral("成绩显示屏");
    return QStringLiteral("未知");
}

// The length counts the message alone, not its own four bytes: a 5-byte message becomes 00 00 00
// 05 and then the message, 9 bytes in all.
QByteArray joinFrame(const QByteArray& message) {
    QByteArray out(4, '\0');
    qToBigEndian(quint32(message.size()), out.data());
    return out + message;
}

QByteArray joinJson(const QJsonObject& message) { return QJsonDocument(message).toJson(QJsonDocument::Compact); }

// An empty result means either an incomplete message or a failure, so the caller tells them apart
// with failed(). One append can complete several messages, hence the call is repeated until
// nothing comes back.
std::optional<QByteArray> JoinFrameReader::next() {
    if (failed_ || buffer_.size() < 4) return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
    // Checked before the body is waited for, so four bytes are enough to refuse an oversized
    // message. The failure is final: every later call returns nothing.
    if (qsizetype(length) > bound_) {
        failed_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    if (buffer_.size() < 4 + qsizetype(length)) return std::nullopt;
    QByteArray message = buffer_.mid(4, length);
    buffer_.remove(0, 4 + length);
    return message;
}

std::optional<JoinAnswer> readJoinAnswer(const QByteArray& datagram) {
    const QByteArray head = QByteArray(kJoinHere) + ' ';
    if (datagram.size() > 256 || !datagram.startsWith(head)) return std::nullopt;
    const QByteArray rest = datagram.mid(head.size());
    // Only the first blank separates, so the name may itself contain blanks: "1985 PC A" gives
    // port 1985 and name "PC A". Without a blank the name is empty.
    const qsizetype blank = rest.indexOf(' ');
    bool ok = false;
    const uint port = rest.left(blank < 0 ? rest.size() : blank).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) return std::nullopt;
    JoinAnswer answer{quint16(port), blank < 0 ? QString() : QString::fromUtf8(rest.mid(blank + 1)).left(64)};
    return answer;
}

// Cutting the name to 64 UTF-16 units keeps the answer under the reader's 256 bytes: at most 14
// for the head, 5 for the port, 1 blank and 192 of UTF-8, 212 together.
QByteArray joinAnswer(quint16 port, const QString& name) {
    return QByteArray(kJoinHere) + ' ' + QByteArray::number(port) + ' ' + name.left(64).toUtf8();
}

}  // namespace kelvor
