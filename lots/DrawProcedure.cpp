/*
 * Turns a secret seed and the supervisor's digits into a drawn order. Only freshDrawSeed is
 * random; after it, the same seed, digits and starting order give the same result. Any change to
 * the stream or the shuffle would therefore stop earlier records from being recomputed.
 */
#include "lots/DrawProcedure.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>
#include <numeric>

namespace kelvor {

namespace {
constexpr int kSeedBytes = 32;
}  // namespace

QByteArray freshDrawSeed() {
    QByteArray seed(kSeedBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(seed.data()),
                                         reinterpret_cast<quint32*>(seed.data() + kSeedBytes));
    return seed;
}

QString drawCommitment(const QByteArray& seed) {
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex());
}

QString seedText(const QByteArray& seed) { return QString::fromLatin1(seed.toHex()); }

QByteArray seedFromText(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString trimmed = text.trimmed();
    // The pattern is tested first because fromHex skips characters that are not hex. An empty
    // result means the text is no seed.
    return hex.match(trimmed).hasMatch() ? QByteArray::fromHex(trimmed.toLatin1()) : QByteArray();
}

// An empty text passes, as digits are optional. Full-width digits are refused; toLatin1 in
// DrawStream could not represent them.
bool areDrawDigits(const QString& digits) {
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

DrawStream::DrawStream(const QByteArray& seed, const QString& digits)
    : key_(QMessageAuthenticationCode::hash("kelvor-draw-1:" + digits.toLatin1(), seed,
                                            QCryptographicHash::Sha256)) {}

quint64 DrawStream::next() {
    // A block of 32 bytes holds four numbers of 8. `used_` starts at 4, so the first call makes
    // block 0.
    if (used_ == 4) {
        uchar counter[8];
        qToBigEndian(counter_++, counter);
        block_ = QMessageAuthenticationCode::hash(QByteArray(reinterpret_cast<const char*>(counter), 8), key_,
                                                  QCryptographicHash::Sha256);
        used_ = 0;
    }
    return qFromBigEndian<quint64>(block_.constData() + 8 * used_++);
}

quint64 DrawStream::below(quint64 n) {
    // 2^64 mod n, computed in 64 bits: (2^64 − n) mod n.
    const quint64 rest = (0 - n) % n;
    for (;;) {
        const quint64 x = next();
        // For n = 10, `rest` is 6: the top six values are drawn again, leaving a multiple of 10. A
        // `rest` of 0 needs its own test, because 0 - 0 would reject every x.
        if (rest == 0 || x < 0 - rest) return x % n;
    }
}

QVector<int> shuffledOrder(int count, DrawStream& stream) {
    QVector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    // j may equal i, which leaves the entry in place. Three entries use below(3) and then
    // below(2); lists of none or one take no number.
    for (int i = count - 1; i >= 1; --i) std::swap(order[i], order[int(stream.below(quint64(i) + 1))]);
    return order;
}

QStringList shuffled(const QStringList& startingOrder, const QByteArray& seed, const QString& digits) {
    DrawStream stream(seed, digits);
    QStringList out;
    for (const int at : shuffledOrder(int(startingOrder.size()), stream)) out << startingOrder[at];
    return out;
}

}  // namespace kelvor
