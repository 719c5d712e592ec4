#include "ui/QrCode.h"

#include <QPainter>
#include <qrencode.h>

#include <memory>

namespace kelvor {

namespace {
constexpr int kQuiet = 4;
}

QVector<QVector<bool>> qrModules(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code) return {};
    const int modules = code->width;
    QVector<QVector<bool>> rows(modules, QVector<bool>(modules));
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x) rows[y][x] = code->data[y * modules + x] & 1;
    return rows;
}

QImage qrCodeImage(const QString& text, int scale) {
    const QVector<QVector<bool>> modules = qrModules(text);
    if (modules.isEmpty() || scale < 1) return {};
    const int side = (int(modules.size()) + 2 * kQuiet) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < modules.size(); ++y)
        for (int x = 0; x < modules.size(); ++x) {
            if (!modules[y][x]) continue;
            for (int dy = 0; dy < scale; ++dy) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine((y + kQuiet) * scale + dy));
                for (int dx = 0; dx < scale; ++dx) line[(x + kQuiet) * scale + dx] = qRgb(0, 0, 0);
            }
        }
    return image;
}

bool paintQrCode(QPainter& painter, const QRectF& rect, const QString& text) {
    const QVector<QVector<bool>> modules = qrModules(text);
    if (modules.isEmpty()) return false;
    const double side = std::min(rect.width(), rect.height());
    const double unit = side / (modules.size() + 2 * kQuiet);
    const QPointF origin(rect.left() + kQuiet * unit, rect.top() + (rect.height() - side) / 2 + kQuiet * unit);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < modules.size(); ++y)
        for (int x = 0; x < modules.size(); ++x)
            // A hair wider than a module, so neighbours leave no seam.
            if (modules[y][x]) painter.drawRect(QRectF(origin.x() + x * unit, origin.y() + y * unit, unit * 1.02, unit * 1.02));
    painter.restore();
    return true;
}

}  // namespace kelvor
