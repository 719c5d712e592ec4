#pragma once

#include <QImage>
#include <QString>

namespace kelvor {

// A QR code of the text (libqrencode, error correction M), black on white,
// each module `scale` pixels, with the four-module quiet zone. A null image
// when the text is too long for a code.
QImage qrCodeImage(const QString& text, int scale);

}  // namespace kelvor
