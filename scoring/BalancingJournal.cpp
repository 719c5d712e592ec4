/*
 * Turns a balancing of a subject into one journal row and reads such rows back. On the way in,
 * journalBalancing refuses a published subject without consent, then text() serialises the moved
 * candidates twice, with their new results and with their old ones, and both go to journalEvent.
 * On the way out, balancingRowsAfter picks the rows isBalancingRow accepts, and balancedResultsIn
 * parses either text into results by candidate record.
 */
#include "scoring/BalancingJournal.h"

#include "scoring/Journal.h"
#include "scoring/JournalSnapshot.h"
#include "scoring/JsonText.h"
#include "scoring/Publication.h"
#include "store/Database.h"
#include "store/DbError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvor {

namespace {

// balancedResultsIn looks candidates up under this key, while text() spells the same key inside
// its literals, so the two must change together.
const QString kCandidates = QStringLiteral("考生");
const QString kCoefficients = QStringLiteral("系数");

// Written directly (a balancing of a large subject moves a thousand results).
QString text(const QString& coefficients, const QVector<BalancingMove>& moves, bool after) {
    QByteArray out("{\"v\":2,\"系数\":");
    appendJsonValue(out, coefficients);
    out.append(",\"考生\":{");
    QString lastHow;
    QByteArray lastHowJson;
    for (qsizetype i = 0; i < moves.size(); ++i) {
        const BalancedResults& r = after ? moves[i].after : moves[i].before;
        if (i > 0) out.append(',');
        appendJsonValue(out, moves[i].record);
        out.append(":[");
        appendJsonValue(out, r.final);
        out.append(',');
        appendJsonValue(out, r.raw);
        out.append(',');
        appendJsonValue(out, r.total);
        if (after && !r.how.isEmpty()) {
            // A room's candidates share one text: written once, copied after.
            if (!r.how.isSharedWith(lastHow)) {
                // isSharedWith compares buffers, not characters: an equal text held in another
                // buffer is merely serialised again, with the same output.
                lastHow = r.how;
                lastHowJson.clear();
                appendJsonValue(lastHowJson, r.how);
            }
            out.append(',');
            out.append(lastHowJson);
        }
        out.append(']');
    }
    out.append("}}");
    return QString::fromUtf8(out);
}

}  // namespace

void journalBalancing(Database& db, const ChangeSource& change, const QString& code, const QString& subject,
                      const QString& coefficientsBefore, const QString& coefficientsAfter,
                      const QVector<BalancingMove>& moves, const PublishedChangeConsent* consent) {
    // Comes before anything is written, so a refusal journals nothing.
    if (!consent && publicationOf(db, code, subject))
        throw DbError(publishedRefusal(subject), DbError::Kind::Refused);
    ChangeSource source = change;
    if (consent) source.source += QStringLiteral("；") + consent->journalText();
    // Deflated quickly: a thousand moves shrink to about a third.
    journalEvent(db, source, code, subject, storedJournalText(text(coefficientsAfter, moves, true), 1),
                 storedJournalText(text(coefficientsBefore, moves, false), 1));
}

bool isBalancingRow(const JournalRow& row) {
    // The prefix ends at the bracket because what follows it varies with R; the undoing has a
    // fixed name and must match whole.
    return row.recordNumber.isEmpty() && (row.change.operation.startsWith(QStringLiteral("二次平均（")) ||
                                          row.change.operation == QStringLiteral("取消二次平均"));
}

QHash<QString, BalancedResults> balancedResultsIn(const QString& stored) {
    QHash<QString, BalancedResults> out;
    // A text that does not parse, or lacks the key, yields empty objects down the chain and so an
    // empty hash.
    const QJsonObject candidates = QJsonDocument::fromJson(journalTextJson(stored)).object().value(kCandidates).toObject();
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        const QJsonArray v = it.value().toArray();
        // Read by position. A before text has three elements, so at(3) is undefined and how comes
        // back empty.
        out.insert(it.key(), {v.at(0).toVariant(), v.at(1).toVariant(), v.at(2).toVariant(), v.at(3).toString()});
    }
    return out;
}

QVector<JournalRow> balancingRowsAfter(Database& db, const QString& code, qint64 afterSequence) {
    QVector<JournalRow> rows;
    for (const JournalRow& r : subjectRowsAfter(db, code, afterSequence))
        if (isBalancingRow(r)) rows.push_back(r);
    return rows;
}

}  // namespace kelvor
