#include "links/DelimitedSplit.h"

namespace kelvor {

namespace {

// Codes 0 to 32 separate fields. A field ends at code 0 like at any other
// control character, so code 0 is skipped like them too: every turn of the
// loop below consumes at least one character.
bool isBlank(QChar c) { return c.unicode() <= 32; }

}  // namespace

QStringList splitDelimited(const QString& text, QChar delimiter) {
    QStringList fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlank(text[i])) ++i;
    while (i < n) {
        QString field;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != delimiter && text[i].unicode() > 32) ++i;
            field = text.mid(start, i - start);
        }
        fields << field;
        while (i < n && isBlank(text[i])) ++i;
        if (i < n && text[i] == delimiter) {
            if (i == n - 1) fields << QString();
            ++i;
            while (i < n && isBlank(text[i])) ++i;
        }
    }
    return fields;
}

}  // namespace kelvor
