#include "links/EntryPayload.h"

#include "links/DelimitedSplit.h"

namespace kelvor {

bool parseEntryPayload(const QString& body, EntryMarks* out) {
    const QStringList groups = body.contains(QLatin1Char(';'))
                                   ? splitDelimited(body, QLatin1Char(';'))
                                   : QStringList{body};
    if (groups.isEmpty()) return false;
    QStringList first = splitDelimited(groups.first(), QLatin1Char(':'));
    if (first.size() < 2) return false;
    out->interviewCode = first.takeFirst();
    out->recordNumber = first.takeFirst();
    out->groups.clear();
    out->groups.push_back(first);
    for (qsizetype g = 1; g < groups.size(); ++g)
        out->groups.push_back(splitDelimited(groups[g], QLatin1Char(':')));
    return true;
}

QString buildEntryPayload(const QString& interviewCode, const QString& recordNumber,
                          const QVector<QStringList>& columns) {
    QString text = interviewCode + QLatin1Char(':') + recordNumber;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        for (const QString& cell : columns[c]) {
            if (!text.endsWith(QLatin1Char(';'))) text += QLatin1Char(':');
            text += cell.trimmed();
        }
        if (c + 1 < columns.size()) text += QLatin1Char(';');
    }
    return text;
}

}  // namespace kelvor
