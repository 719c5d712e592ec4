/*
 * Turns bytes into printable codes and back by moving bits through a small buffer, highest bits
 * first.
 */
#include "sheets/Base32.h"

#include <cstring>

namespace kelvor {

namespace {
const char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
}  // namespace

QString crockfordBase32(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size() * 8 / 5 + 1);
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    // Pads the rest with zeros on the right: the byte 0xFF gives Z, then 111 becomes 11100, W.
    if (bits > 0) out += QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

std::optional<QByteArray> fromCrockfordBase32(const QString& text) {
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar ch : text) {
        const char* at = ch.unicode() < 128 ? std::strchr(kAlphabet, char(ch.unicode())) : nullptr;
        // strchr also finds the terminating zero, so a null character needs the second test.
        if (!at || !*at) return std::nullopt;
        buffer = (buffer << 5) | quint32(at - kAlphabet);
        bits += 5;
        if (bits >= 8) {
            out.append(char((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    // Five or more bits left mean a surplus character; ZW is valid, ZZ leaves 11 and fails.
    if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace kelvor
