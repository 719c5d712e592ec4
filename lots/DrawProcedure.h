#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

// The procedure of every lot Kelvor draws, so that anyone can recompute a
// draw from its printed record (kelvor-verify --draw; docs/lots.md):
//
//   seed        32 random bytes, written as 64 hex digits; before the draw
//               only its commitment is shown: SHA-256 of the 32 bytes.
//   digits      what a supervisor adds (dice, calls), the digits 0-9 only,
//               possibly none.
//   key         HMAC-SHA256, key = the seed's 32 bytes,
//               message = "kelvor-draw-1:" followed by the digits.
//   stream      block i = HMAC-SHA256(key, i as 8 bytes big-endian), i = 0, 1, …;
//               each block gives four numbers, its bytes 0-7, 8-15, 16-23,
//               24-31 read big-endian as unsigned 64-bit.
//   below(n)    the next number x of the stream, skipping any x ≥ 2^64 − (2^64 mod n);
//               then x mod n (no bias).
//   shuffle     the list in its printed starting order a[0..n−1]:
//               for i = n−1 down to 1: j = below(i + 1), swap a[i] and a[j].
//               The k-th entry afterwards drew k + 1.
// Examiners are placed by the same stream (lots/ExaminerDraw).

// A fresh seed from the system's random source.
QByteArray freshDrawSeed();
// SHA-256 of the seed, 64 hex digits.
QString drawCommitment(const QByteArray& seed);
// The seed as 64 lower-case hex digits, and back (nothing but 64 hex digits reads).
QString seedText(const QByteArray& seed);
QByteArray seedFromText(const QString& text);
// Digits a supervisor adds: blanks are dropped; anything else but 0-9 is refused.
bool areDrawDigits(const QString& digits);

// The stream of numbers a seed and digits give.
class DrawStream {
public:
    DrawStream(const QByteArray& seed, const QString& digits);
    quint64 next();
    // A number from 0 to n − 1, every one equally likely (n ≥ 1).
    quint64 below(quint64 n);

private:
    QByteArray key_;
    QByteArray block_;
    quint64 counter_ = 0;
    int used_ = 4;
};

// The positions of a list of `count` entries after the shuffle: entry
// order[k] of the starting list drew k + 1.
QVector<int> shuffledOrder(int count, DrawStream& stream);
// The same for a list of texts: the texts in drawn order.
QStringList shuffled(const QStringList& startingOrder, const QByteArray& seed, const QString& digits);

}  // namespace kelvor
