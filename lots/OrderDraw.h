#pragma once

#include "lots/DrawRecord.h"
#include "scoring/Journal.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

class Database;
struct PublishedChangeConsent;

// Lots for the interview order of one post (考试科目): the drawn number
// becomes the candidate's 序号. Either typed in as the candidates draw on
// paper, or drawn by Kelvor (lots/DrawProcedure). Either way the order is
// stored in one transaction with a journal row carrying the signed record.

struct LotCandidate {
    QString record;     // 自动编号
    QString admission;  // 准考证号 (empty where the roster has none)
    QString name;
    int number = 0;     // 序号 now
    // What the record names the candidate by: the admission number, or the
    // name where there is none.
    QString entry() const { return admission.isEmpty() ? name : admission; }
};

// The post's candidates in the starting order of a draw: by admission
// number (those without one last, by name), then record number.
QVector<LotCandidate> lotCandidates(Database& db, const QString& code, const QString& subject);

// Lots typed in (0: not yet): each problem in a sentence, at once —
// a number outside 1..n, a number drawn twice, the numbers not yet drawn.
QStringList typedLotProblems(const QVector<LotCandidate>& candidates, const QVector<int>& lots);

// Whether any candidate of the post has a judge's mark above 0.
bool postHasMarks(Database& db, const QString& code, const QString& subject);

// Why storing an order needs both PINs and a reason: the post was drawn
// before, a candidate has marks, or the post is published. Empty: it does not.
QString orderChangeNeedsConsent(Database& db, const QString& code, const QString& subject);

// The record of an order: `lots[k]` is candidate k's drawn number. For a
// drawn order, `seed` and `digits` give the order (lots is then ignored).
DrawRecord orderRecordTyped(const QString& interview, const QString& subject,
                            const QVector<LotCandidate>& candidates, const QVector<int>& lots);
DrawRecord orderRecordDrawn(const QString& interview, const QString& subject,
                            const QVector<LotCandidate>& candidates, const QByteArray& seed, const QString& digits);

// Sets every candidate's 序号 from the record, journals "抽签定序" with the
// record's code, in one transaction. The record is given its time, the
// supervisor's name and the journal's head here and signed with
// `signingSeed` (unsigned where there is none). Refused (DbError) when
// the roster changed since the candidates were read, or consent is needed
// (orderChangeNeedsConsent) and not given. Returns the record as stored.
DrawRecord storeOrder(Database& db, const QString& code, DrawRecord record, const QString& supervisor,
                      const ChangeSource& change, const QByteArray& signingSeed,
                      const PublishedChangeConsent* consent = nullptr);

// The post's last stored order record, if it has one.
std::optional<DrawRecord> lastOrderRecord(Database& db, const QString& code, const QString& subject);

}  // namespace kelvor
