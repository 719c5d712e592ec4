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

}  // namespace kelvor
