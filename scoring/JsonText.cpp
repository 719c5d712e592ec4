/*
 * Writes one value as compact JSON straight into a byte buffer. The common types are formatted by
 * hand and return at once; whatever breaks out of the switch falls through to Qt's own writer at
 * the end, so both routes append exactly one value.
 */
#include "scoring/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace kelvor {

void appendJsonValue(QByteArray& out, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType: out += "null"; return;
    case QMetaType::LongLong: out += QByteArray::number(value.toLongLong()); return;
    case QMetaType::Double: {
        const double d = value.toDouble();
        // JSON has no NaN or infinity, so those are left to Qt.
        if (std::isfinite(d)) {
            // The shortest digits that read back as the same double: 85.3 stays 85.3.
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
            // Either half of a valid surrogate pair sets this as well, so such texts also go to
            // Qt. The loop below can therefore encode each QChar on its own.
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
            // The backslash is already written; 0x1f completes it as u001f.
            default: out += "u00" + QByteArray::number(u, 16).rightJustified(2, '0');
            }
        }
        out += '"';
        return;
    }
    default: break;
    }
    // The value is wrapped in an array to make a document, then the brackets are cut off: [true]
    // becomes true.
    const QByteArray array = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    out += array.mid(1, array.size() - 2);
}

}  // namespace kelvor
