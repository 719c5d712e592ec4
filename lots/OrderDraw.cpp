/*
 * Turns lots, typed or drawn, into a record of the interview order and stores that order on the
 * roster. lotCandidates() gives the fixed starting order on which the rest depends: lots are
 * matched to it by index, a shuffle permutes it, and the record keeps it. storeOrder() reads the
 * candidates again and refuses a record whose starting order no longer matches. It then completes
 * and signs the record, renumbers the candidates and journals the record's code, all before one
 * commit. lastOrderRecord() reads that code back from the journal.
 */
#include "lots/OrderDraw.h"

#include "lots/DrawProcedure.h"
#include "scoring/JournalChain.h"
#include "scoring/Publication.h"
#include "store/Database.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

namespace kelvor {

namespace {

DbError refused(const QString& text) { return DbError(text, DbError::Kind::Refused); }

// The key 抽签记录 is the one lastOrderRecord() looks up, so the two must change together. The reason
// is added only where there is one.
QString journalText(const DrawRecord& record, const QString& reason) {
    QJsonObject o{{QStringLiteral("抽签记录"), drawRecordCode(record)}};
    if (!reason.isEmpty()) o.insert(QStringLiteral("改动原因"), reason);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The part that typed and drawn records share. startingOrder must keep the order of the
// candidates, since storeOrder() compares it entry by entry with a fresh reading.
DrawRecord recordOf(const QString& interview, const QString& subject, const QVector<LotCandidate>& candidates) {
    DrawRecord r;
    r.interview = interview;
    r.subject = subject;
    r.kind = kOrderDrawKind;
    for (const LotCandidate& c : candidates) r.startingOrder << c.entry();
    return r;
}

}  // namespace

// Nulls become empty strings and blanks are trimmed before sorting, so a number of only spaces
// counts as none.
QVector<LotCandidate> lotCandidates(Database& db, const QString& code, const QString& subject) {
    Statement st = db.prepare(QStringLiteral(
        "select 自动编号, coalesce(准考证号, ''), coalesce(姓名, ''), 序号 from 评委考生 "
        "where 面试代号=? and 类别='考生' and 考试科目=?"));
    st.bind({code, subject});
    QVector<LotCandidate> out;
    while (st.next()) out.push_back({st.text(0), st.text(1).trimmed(), st.text(2).trimmed(), int(st.integer(3))});
    std::sort(out.begin(), out.end(), [](const LotCandidate& a, const LotCandidate& b) {
        // True when only b lacks a number, which puts candidates without one last.
        if (a.admission.isEmpty() != b.admission.isEmpty()) return b.admission.isEmpty();
        // Compared as text, not as numbers: "10" comes before "9" where the lengths differ.
        if (a.admission != b.admission) return a.admission < b.admission;
        if (a.name != b.name) return a.name < b.name;
        // Compared as numbers, so record 9 precedes 10. This last step settles ties between equal
        // numbers and names, which keeps the starting order the same from one reading to the next.
        return a.record.toLongLong() < b.record.toLongLong();
    });
    return out;
}

// Collects the valid lots by number, then looks for numbers held twice and numbers held by nobody.
// With three candidates and lots 2, 2, 5 it reports 5 as out of range, 2 as repeated, and 1 and 3
// as missing. An empty result means the lots are exactly 1 to n, each once.
QStringList typedLotProblems(const QVector<LotCandidate>& candidates, const QVector<int>& lots) {
    const int n = int(candidates.size());
    QStringList problems;
    QHash<int, QStringList> holders;
    for (int k = 0; k < n; ++k) {
        const int lot = lots.value(k);
        // Zero, which value(k) also gives when the list is too short, is no error by itself; the
        // number still lacking appears among the missing ones below.
        if (lot == 0) continue;
        if (lot < 1 || lot > n)
            problems << QStringLiteral("%1的抽签号%2不在1到%3之间").arg(candidates[k].entry()).arg(lot).arg(n);
        else
            holders[lot] << candidates[k].entry();
    }
    // QHash has no fixed key order; sorting makes the messages come in ascending order.
    QList<int> twice = holders.keys();
    std::sort(twice.begin(), twice.end());
    for (const int lot : std::as_const(twice))
        if (holders[lot].size() > 1)
            problems << QStringLiteral("抽签号%1重复：%2").arg(lot).arg(holders[lot].join(QStringLiteral("、")));
    QStringList missing;
    for (int lot = 1; lot <= n; ++lot)
        if (!holders.contains(lot)) missing << QString::number(lot);
    if (!missing.isEmpty()) problems << QStringLiteral("还没有录入的抽签号：") + missing.join(QStringLiteral("、"));
    return problems;
}

// Looks for one matching row only and relies on scalar() giving an invalid value when there is
// none. A total of 0 does not count as a mark.
bool postHasMarks(Database& db, const QString& code, const QString& subject) {
    return db
        .scalar(QStringLiteral("select 1 from 考官打分 m join 评委考生 r on r.自动编号=m.考生序号 and r.面试代号=m.面试代号 "
                               "where r.面试代号=? and r.类别='考生' and r.考试科目=? and m.面试总分>0 limit 1"),
                {code, subject})
        .isValid();
}

// The first reason that applies is returned and the rest are not looked at, so a published post
// that was also drawn is described as published.
QString orderChangeNeedsConsent(Database& db, const QString& code, const QString& subject) {
    if (publicationOf(db, code, subject))
        return QStringLiteral("科目“%1”的成绩已经发布").arg(subject);
    if (!lastJournalEvent(db, kOrderDrawOperation, code, subject).isEmpty())
        return QStringLiteral("科目“%1”已经抽过签").arg(subject);
    if (postHasMarks(db, code, subject)) return QStringLiteral("科目“%1”已有考生评了分").arg(subject);
    return QString();
}

// Inverts the lots, from candidate to number into number to candidate, so that results run by
// place. Lots 3, 1, 2 give byLot 1, 2, 0: the second candidate comes first, the third second, the
// first last. Lots out of range are skipped and a repeated one keeps the later candidate; results
// then come out short, and storeOrder() refuses them.
DrawRecord orderRecordTyped(const QString& interview, const QString& subject,
                            const QVector<LotCandidate>& candidates, const QVector<int>& lots) {
    DrawRecord r = recordOf(interview, subject, candidates);
    r.way = DrawWay::Typed;
    QVector<int> byLot(candidates.size(), -1);
    for (int k = 0; k < candidates.size(); ++k)
        if (lots.value(k) >= 1 && lots.value(k) <= candidates.size()) byLot[lots[k] - 1] = k;
    for (int place = 0; place < byLot.size(); ++place)
        if (byLot[place] >= 0)
            r.results.push_back({QString::number(place + 1), candidates[byLot[place]].entry(), candidates[byLot[place]].name, {}});
    return r;
}

// order[place] is an index into the candidates, so an order of 2, 0, 1 puts the third candidate
// first. Seed, commitment and digits go into the record along with the starting and the shuffled
// order.
DrawRecord orderRecordDrawn(const QString& interview, const QString& subject,
                            const QVector<LotCandidate>& candidates, const QByteArray& seed, const QString& digits) {
    DrawRecord r = recordOf(interview, subject, candidates);
    r.way = DrawWay::Drawn;
    r.seed = seedText(seed);
    r.commitment = drawCommitment(seed);
    r.digits = digits;
    DrawStream stream(seed, digits);
    const QVector<int> order = shuffledOrder(int(candidates.size()), stream);
    for (int place = 0; place < order.size(); ++place) {
        const LotCandidate& c = candidates[order[place]];
        r.shuffledOrder << c.entry();
        r.results.push_back({QString::number(place + 1), c.entry(), c.name, {}});
    }
    return r;
}

// Takes the record by value, completes that copy and returns it; the caller's own record stays
// without time, supervisor, journal head and signature.
DrawRecord storeOrder(Database& db, const QString& code, DrawRecord record, const QString& supervisor,
                      const ChangeSource& change, const QByteArray& signingSeed, const PublishedChangeConsent* consent) {
    Transaction tx(db);
    // Asked again inside the transaction, because marks, a publication or another draw may have
    // arrived since the dialog asked.
    const QString needs = orderChangeNeedsConsent(db, code, record.subject);
    if (!needs.isEmpty() && !consent)
        throw refused(needs + QStringLiteral("，改动面试顺序需要主考官和监督员的PIN及原因。"));
    const QVector<LotCandidate> candidates = lotCandidates(db, code, record.subject);
    QStringList entries;
    for (const LotCandidate& c : candidates) entries << c.entry();
    // Catches candidates added, removed or given another admission number since the draw, and also
    // a record that does not place everyone. A changed name matters only for a candidate without
    // an admission number.
    if (entries != record.startingOrder || record.results.size() != candidates.size())
        throw refused(QStringLiteral("科目“%1”的考生名单在抽签期间变了，请重新抽签。").arg(record.subject));
    // Results name candidates by entry, so each entry must lead to one row. Two candidates without
    // a number who share a name collapse into one key, the sizes differ, and the order is refused
    // rather than one of them left unnumbered.
    QHash<QString, QString> recordOfEntry;
    for (const LotCandidate& c : candidates) recordOfEntry.insert(c.entry(), c.record);
    if (recordOfEntry.size() != candidates.size())
        throw refused(QStringLiteral("科目“%1”有准考证号（或没有准考证号的姓名）相同的考生，无法抽签，请先在名单中改正。").arg(record.subject));
    // These fields are set before signing so that the signed record already contains them.
    record.time = change.time;
    record.supervisor = supervisor;
    record.journalHead = currentJournalHead(db).text();
    // Without a signing seed the record is stored unsigned; with one, a failed signature stops the
    // storing.
    if (!signingSeed.isEmpty() && !signDrawRecord(&record, signingSeed))
        throw DbError(QStringLiteral("无法给抽签记录签名。"), DbError::Kind::Engine);
    // Numbers first set out of the way, so that no two rows share one between the steps.
    db.exec(QStringLiteral("update 评委考生 set 序号=-序号-1 where 面试代号=? and 类别='考生' and 考试科目=?"),
            {code, record.subject});
    for (const DrawResultLine& line : std::as_const(record.results))
        db.exec(QStringLiteral("update 评委考生 set 序号=? where 自动编号=?"),
                {line.place.toInt(), recordOfEntry.value(line.entry)});
    // The operation is set here whatever the caller passed, because orderChangeNeedsConsent() and
    // lastOrderRecord() find the draw by it.
    ChangeSource drawn = change;
    drawn.operation = kOrderDrawOperation;
    journalEvent(db, drawn, code, record.subject, journalText(record, consent ? consent->journalText() : QString()));
    tx.commit();
    return record;
}

std::optional<DrawRecord> lastOrderRecord(Database& db, const QString& code, const QString& subject) {
    const QString text = lastJournalEvent(db, kOrderDrawOperation, code, subject);
    if (text.isEmpty()) return std::nullopt;
    const QString codeText =
        QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("抽签记录")).toString();
    return readDrawRecordCode(codeText);
}

}  // namespace kelvor
