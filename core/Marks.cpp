/*
 * Turns marks into numbers and numbers into text, with one rule each for rounding, reading and
 * printing.
 */
#include "core/Marks.h"

#include <cmath>

namespace kelvor {

double roundMark(double value) {
    // 85.333 becomes "85.33" and then 85.33, so equal marks compare as equal doubles.
    return QString::asprintf("%.2f", value).toDouble();
}

double readMark(const QString& text, bool* ok) {
    bool converted = false;
    const double value = text.trimmed().toDouble(&converted);
    const bool good = converted && std::isfinite(value);
    if (ok) *ok = good;
    return good ? value : 0.0;
}

QString markText(double value) {
    if (value == 0.0) return QStringLiteral("0");  // never "-0"
    return QString::number(value, 'g', 15);
}

QString markText(const QVariant& stored) {
    if (!stored.isValid() || stored.isNull()) return QString();
    bool ok = false;
    const double v = stored.toDouble(&ok);
    // Stored text that is no number is shown as it stands, not as 0.
    return ok ? markText(v) : stored.toString();
}

}  // namespace kelvor
