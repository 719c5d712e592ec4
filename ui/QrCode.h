#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;

namespace kelvor {

// QR codes of a text (libqrencode, error correction M; upper-case letters,
// digits and a few signs go in the compact alphanumeric mode by themselves).

// The modules, row by row (true: dark), without the quiet zone; empty when
// the text is too long for a code.
QVector<QVector<bool>> qrModules(const QString& text);

// Black on white, each module `scale` pixels, with the four-module quiet
// zone. A null image when the text is too long for a code.
QImage qrCodeImage(const QString& text, int scale);

// Paints the code as dark squares into the largest square that fits in
// `rect` (quiet zone included), at its left; vector shapes, so a PDF keeps
// it sharp at any size. Returns false when the text is too long.
bool paintQrCode(QPainter& painter, const QRectF& rect, const QString& text);

}  // namespace kelvor
