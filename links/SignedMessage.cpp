/*
 * Puts a signed suffix on messages and finds, checks and removes it again. A receiver asks
 * signedMessageLength where the first message in its buffer ends, can ask signatureUnderWay
 * whether a 0 means more bytes may follow, and passes the piece it cut off to openMessage. Signer
 * and receiver must feed macOver the same bytes, nonce first and then everything before the last
 * colon, or the signature does not match. No state is kept between calls.
 */
#include "links/SignedMessage.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace kelvor {

namespace {

// SHA-256 gives 32 bytes, which are 64 hex digits.
constexpr qsizetype kMacDigits = 64;
constexpr qsizetype kMaxIdLength = 40;
// Nine digits reach 999999999 at most, so the sum in suffixLengthAt cannot overflow its qint64.
constexpr qsizetype kMaxLengthDigits = 9;

// '#' and ':' are left out because they delimit the suffix; an id holding one could not be read
// back.
bool isIdByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// Lower case only, as toHex writes it: a signature in capitals is not taken for a suffix.
bool isHexByte(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

QByteArray macOver(const QByteArray& signedPart, const QByteArray& key) {
    return QMessageAuthenticationCode::hash(signedPart, key, QCryptographicHash::Sha256).toHex();
}

// Compares two signatures in a time that does not depend on where they differ.
bool sameMac(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered over the whole length without leaving early, which keeps the time
    // independent of the content.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The suffix that starts at `hash` (a '#'), when it is whole and states that
// the text before it is `hash` bytes long: its length, else 0.
qsizetype suffixLengthAt(const QByteArray& buffer, qsizetype hash) {
    // Example: in "ab#x1:2:" followed by 64 digits, `hash` is 2, the id is "x1" and the stated
    // length 2 agrees. The digits start at 8, so the result is 8 + 64 - 2 = 70.
    const qsizetype n = buffer.size();
    qsizetype i = hash + 1;
    const qsizetype idStart = i;
    while (i < n && i - idStart <= kMaxIdLength && isIdByte(buffer[i])) ++i;
    // The loop above may take one byte more than allowed, so that an id of 41 is noticed here and
    // refused.
    if (i == idStart || i >= n || buffer[i] != ':' || i - idStart > kMaxIdLength) return 0;
    ++i;
    const qsizetype lengthStart = i;
    qint64 stated = 0;
    while (i < n && i - lengthStart < kMaxLengthDigits && buffer[i] >= '0' && buffer[i] <= '9')
        stated = stated * 10 + (buffer[i++] - '0');
    // The stated length tells the real suffix from a '#' that merely occurs in the text.
    if (i == lengthStart || i >= n || buffer[i] != ':' || stated != hash) return 0;
    ++i;
    if (n - i < kMacDigits) return 0;
    for (qsizetype k = 0; k < kMacDigits; ++k)
        if (!isHexByte(buffer[i + k])) return 0;
    return i + kMacDigits - hash;
}

}  // namespace

QString newMessageId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

QByteArray signMessage(const QByteArray& text, const QString& id, const QByteArray& key, const QByteArray& nonce) {
    // The size in bytes is also the position of the '#', which is what suffixLengthAt compares.
    // The id must be 1 to 40 letters, digits or hyphens, or the receiver finds no suffix.
    const QByteArray signedPart = text + '#' + id.toLatin1() + ':' + QByteArray::number(text.size());
    return signedPart + ':' + macOver(nonce + signedPart, key);
}

// Walks the same fields as suffixLengthAt, but reaching the end of the buffer inside one means
// true. The stated length is not compared with the position here, so true says only that waiting
// may help.
bool signatureUnderWay(const QByteArray& buffer) {
    const qsizetype n = buffer.size();
    for (qsizetype hash = buffer.indexOf('#'); hash >= 0; hash = buffer.indexOf('#', hash + 1)) {
        qsizetype i = hash + 1;
        const qsizetype idStart = i;
        while (i < n && i - idStart <= kMaxIdLength && isIdByte(buffer[i])) ++i;
        if (i - idStart > kMaxIdLength) continue;
        if (i == n) return true;
        if (i == idStart || buffer[i] != ':') continue;
        const qsizetype lengthStart = ++i;
        while (i < n && i - lengthStart < kMaxLengthDigits && buffer[i] >= '0' && buffer[i] <= '9') ++i;
        if (i == n) return true;
        if (i == lengthStart || buffer[i] != ':') continue;
        const qsizetype macStart = ++i;
        while (i < n && i - macStart < kMacDigits && isHexByte(buffer[i])) ++i;
        if (i == n && i - macStart < kMacDigits) return true;
    }
    return false;
}

// The stated length counts from the start of the buffer, so bytes of an earlier message must be
// removed before this is called.
qsizetype signedMessageLength(const QByteArray& buffer) {
    // Each turn moves past one '#', so the scan always ends.
    for (qsizetype hash = buffer.indexOf('#'); hash >= 0; hash = buffer.indexOf('#', hash + 1))
        if (const qsizetype suffix = suffixLengthAt(buffer, hash)) return hash + suffix;
    return 0;
}

OpenedMessage openMessage(const QByteArray& message, const QByteArray& key, const QByteArray& nonce) {
    OpenedMessage opened;
    opened.text = message;
    const qsizetype hash = message.lastIndexOf('#');
    // The suffix must reach exactly to the end. Otherwise the whole message is returned as text
    // with Signature::None.
    if (hash < 0 || suffixLengthAt(message, hash) != message.size() - hash) return opened;
    const QByteArray signedPart = message.left(message.size() - kMacDigits - 1);
    const QByteArray mac = message.right(kMacDigits);
    opened.text = message.left(hash);
    opened.id = QString::fromLatin1(message.mid(hash + 1, message.indexOf(':', hash) - hash - 1));
    // An empty key never yields Valid, since anyone can compute a signature under it. Text and id
    // are filled in even when the verdict is Invalid, so callers must look at the signature before
    // acting on them.
    opened.signature =
        !key.isEmpty() && sameMac(macOver(nonce + signedPart, key), mac) ? Signature::Valid : Signature::Invalid;
    return opened;
}

}  // namespace kelvor
