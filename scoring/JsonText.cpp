#include "scoring/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace kelvor {

namespace {

// Marks and results are stored after two-decimal rounding: such a value
// below 10,000 is written as its digits directly, the very text Qt's
// shortest form gives it (tested over every such value), without the
// general shortest-digits search, which a balancing's thousand results
// would otherwise run thousands of times.
bool appendTwoDecimals(QByteArray& out, double d) {
    if (!(std::fabs(d) < 1e4)) return false;
    const long long hundredths = std::llround(d * 100);
    if (hundredths == 0 || double(hundredths) / 100.0 != d) return false;
    char digits[16];
    int at = sizeof digits;
    unsigned long long rest = static_cast<unsigned long long>(hundredths < 0 ? -hundredths : hundredths);
    const unsigned cents = unsigned(rest % 100);
    if (cents % 10) digits[--at] = char('0' + cents % 10);
    if (cents) {
        digits[--at] = char('0' + cents / 10);
        digits[--at] = '.';
    }
    rest /= 100;
    do {
        digits[--at] = char('0' + rest % 10);
        rest /= 10;
    } while (rest);
    if (hundredths < 0) digits[--at] = '-';
    out.append(digits + at, qsizetype(sizeof digits) - at);
    return true;
}

}  // namespace

void appendJsonValue(QByteArray& out, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType: out += "null"; return;
    case QMetaType::LongLong: out += QByteArray::number(value.toLongLong()); return;
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (appendTwoDecimals(out, d)) return;
        if (std::isfinite(d)) {
            out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
            return;
        }
        break;
    }
    case QMetaType::QString: {
        // Quote, backslash and control characters escaped, the rest as UTF-8;
        // a text with a lone surrogate is left to Qt.
        const QString text = value.toString();
        bool escapes = false, lone = false;
        for (QChar c : text) {
            escapes = escapes || c.unicode() < 0x20 || c == u'"' || c == u'\\';
            lone = lone || c.isSurrogate();
        }
        if (lone) break;
        out += '"';
        if (!escapes) {
            out += text.toUtf8();
            out += '"';
            return;
        }
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                if (u < 0x80)
                    out += char(u);
                else
                    out += QString(c).toUtf8();
                continue;
            }
            out += '\\';
            switch (u) {
            case u'"': out += '"'; break;
            case u'\\': out += '\\'; break;
            case u'\b': out += 'b'; break;
            case u'\f': out += 'f'; break;
            case u'\n': out += 'n'; break;
            case u'\r': out += 'r'; break;
            case u'\t': out += 't'; break;
            default: out += "u00" + QByteArray::number(u, 16).rightJustified(2, '0');
            }
        }
        out += '"';
        return;
    }
    default: break;
    }
    const QByteArray array = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    out += array.mid(1, array.size() - 2);
}

}  // namespace kelvor
