#include "scoring/Marks.h"

#include <cmath>
#include <limits>

namespace kelvor {

double roundMarkAsText(double value) {
    return QString::asprintf("%.2f", value).toDouble();
}

double roundMark(double value) {
    // The "%.2f" text rounds the exact binary value to the nearest hundredth,
    // an exact half away from zero. Times 100 the value is exact in the x87
    // extended format (53 + 5 significant bits of 64), and so is adding one
    // half below 10^13, so the floor gives the same hundredths; the quotient
    // by 100 is the nearest double, as reading the text back gives. Every
    // save rounds some hundred marks: the text route cost a sixth of a save.
    static_assert(std::numeric_limits<long double>::digits >= 64, "needs the x87 extended format");
    if (value == 0.0) return 0.0;  // the text of a negative zero has no sign
    const double magnitude = std::fabs(value);
    if (!(magnitude < 1e13)) return roundMarkAsText(value);
    const long double hundredths = std::floor(static_cast<long double>(magnitude) * 100.0L + 0.5L);
    const double rounded = static_cast<double>(hundredths) / 100.0;
    return std::signbit(value) ? -rounded : rounded;
}

QString normalisedMarkText(const QString& text) {
    QString plain = text;
    for (QChar& c : plain) {
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19)
            c = QChar(u - 0xFF10 + '0');  // ０..９
        else if (u == 0xFF0E || u == 0x3002)
            c = QLatin1Char('.');  // ． and the ideographic full stop
        else if (u == 0xFF0D || u == 0x2212)
            c = QLatin1Char('-');  // － and the minus sign
        else if (u == 0xFF0B)
            c = QLatin1Char('+');
        else if (u == 0x3000)
            c = QLatin1Char(' ');
    }
    return plain.trimmed();
}

double readMark(const QString& text, bool* ok) {
    bool converted = false;
    const double value = normalisedMarkText(text).toDouble(&converted);
    const bool good = converted && std::isfinite(value);
    if (ok) *ok = good;
    return good ? roundMark(value) : 0.0;
}

MarkCheck checkMarks(const QVector<QStringList>& marks, int itemCount) {
    MarkCheck check;
    QVector<QPoint> small;
    bool large = false;
    for (int row = 0; row < marks.size(); ++row)
        for (int column = 0; column < marks[row].size() && column <= itemCount; ++column) {
            const QString text = normalisedMarkText(marks[row][column]);
            if (text.isEmpty()) continue;  // the judge gave nothing
            bool number = false;
            const double value = text.toDouble(&number);
            if (!number) {
                check.notNumbers << QPoint(column, row);
            } else if (!std::isfinite(value) || value < 0.0 || roundMark(value) > kHighestMark) {
                check.outOfRange << QPoint(column, row);
            } else if (column > 0 && roundMark(value) > kTenPointScale) {
                large = true;
            } else if (column > 0 && roundMark(value) > 0.0) {
                small << QPoint(column, row);
            }
        }
    if (large) check.smallerScale = small;
    return check;
}

QString markText(double value) {
    if (value == 0.0) return QStringLiteral("0");  // never "-0"
    return QString::number(value, 'g', 15);
}

QString markText(const QVariant& stored) {
    if (!stored.isValid() || stored.isNull()) return QString();
    bool ok = false;
    const double v = stored.toDouble(&ok);
    return ok ? markText(v) : stored.toString();
}

}  // namespace kelvor
