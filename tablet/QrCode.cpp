/*
 * Turns text into a QR picture: libqrencode lays out the module grid, and each dark module becomes
 * a scale-by-scale black square on a white image.
 */
#include "tablet/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace kelvor {

QImage qrCodeImage(const QString& text, int scale) {
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M),
                                                     QRcode_free);
    if (!code || scale < 1) return {};
    constexpr int kQuiet = 4;
    const int modules = code->width;
    // The quiet zone counts on both sides: 21 modules at scale 4 give (21 + 8) * 4 = 116 pixels.
    const int side = (modules + 2 * kQuiet) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x) {
            if (!(code->data[y * modules + x] & 1)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine((y + kQuiet) * scale + dy));
                for (int dx = 0; dx < scale; ++dx) line[(x + kQuiet) * scale + dx] = qRgb(0, 0, 0);
            }
        }
    return image;
}

}  // namespace kelvor
