#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <optional>

namespace kelvor {

class Database;

// The change journal: one row for every change to a candidate's marks or
// results (a save here or from an entry client, an import, an undo, a
// deletion), written in the same transaction as the change. The table only
// grows (triggers refuse updates and deletes), and each row carries a
// chain value over its content and the previous row's (scoring/JournalChain:
// an HMAC under the site's journal key), so a row changed outside Kelvor
// breaks the chain from that row on; scoring/JournalCheck checks it.

// Who made a change, what it was and when.
struct ChangeSource {
    QString time;       // "yyyy-MM-dd hh:mm:ss"
    QString source;     // "本机", or "录分客户端 192.168.1.20"
    QString operation;  // "保存", "远程保存", "导入考生数据", "导入数据", "撤消", "删除考生"
};

struct JournalRow {
    qint64 sequence = 0;
    ChangeSource change;
    QString interviewCode;
    QString subject;
    QString recordNumber;
    int number = 0;
    QString name;
    QString before;  // the candidate's marks and results before, as JSON (empty: none)
    QString after;
    QString previousHash;
    QString hash;
};

// The candidate's marks and results as they stand: its judge rows, its item
// rows and its results row, as compact JSON. Equal texts mean equal data.
QString candidateSnapshot(Database& db, const QString& interviewCode, const QString& recordNumber);
// The snapshots of many candidates of one interview, as candidateSnapshot
// writes each, reading each table once (an import journals thousands).
QHash<QString, QString> candidateSnapshots(Database& db, const QString& interviewCode, const QSet<QString>& recordNumbers);

struct PublishedChangeConsent;
struct CandidateState;

// Appends a row for one candidate inside the caller's transaction. Every
// change to a result is journalled, so this is where a published subject is
// kept locked: without both people's consent the change is refused
// (DbError, Refused) and the caller's transaction goes back.
void journalChange(Database& db, const ChangeSource& change, const QString& interviewCode,
                   const QString& recordNumber, const QString& before, const QString& after,
                   const PublishedChangeConsent* consent = nullptr);
// The same from the two states as read (scoring/CandidateState; null: none),
// without their snapshots' texts: the row is the same.
void journalChange(Database& db, const ChangeSource& change, const QString& interviewCode,
                   const QString& recordNumber, const CandidateState* before, const CandidateState* after,
                   const PublishedChangeConsent* consent = nullptr);

// Appends a row about no one candidate inside the caller's transaction (a
// publication, a publication PIN set): `after` says what happened, as JSON.
void journalEvent(Database& db, const ChangeSource& change, const QString& interviewCode, const QString& subject,
                  const QString& after, const QString& before = QString());
// The interview's rows about no one candidate after `afterSequence`, oldest first.
QVector<JournalRow> subjectRowsAfter(Database& db, const QString& interviewCode, qint64 afterSequence);
// The newest such row of `operation` for the interview and subject (any
// when `subject` is empty and both are), its `after` text; empty when none.
QString lastJournalEvent(Database& db, const QString& operation, const QString& interviewCode, const QString& subject);

// The operation of a post's order drawn by lot; once a post has one, its
// candidates' 序号 change only with both publication PINs and a reason.
inline const QString kOrderDrawOperation = QStringLiteral("抽签定序");
inline bool orderWasDrawn(Database& db, const QString& interviewCode, const QString& subject) {
    return !subject.isEmpty() && !lastJournalEvent(db, kOrderDrawOperation, interviewCode, subject).isEmpty();
}

// Appends a row another room journalled (carried in an exchange archive):
// its time, operation, candidate and snapshots as they were, its source
// prefixed with "其他考场：", chained onto this file's journal.
void journalForeignRow(Database& db, const JournalRow& foreign);

// The candidate's newest row, if it has any.
std::optional<JournalRow> lastChangeOf(Database& db, const QString& interviewCode, const QString& recordNumber);
// Its sequence number, 0 when the candidate has no row.
qint64 lastChangeNumber(Database& db, const QString& interviewCode, const QString& recordNumber);

// The candidate's rows, oldest first.
QVector<JournalRow> candidateHistory(Database& db, const QString& interviewCode, const QString& recordNumber);

// The sequence number of the first row whose link or chain value does not
// hold; nothing when the whole chain holds (scoring/JournalCheck has more).
std::optional<qint64> firstBrokenJournalRow(Database& db);

struct JournalHead;
// The head of the journal as it stands (the last row's).
JournalHead currentJournalHead(Database& db);
// Up to `limit` rows from `fromSequence` on, in order (the check reads the
// journal in pieces).
QVector<JournalRow> journalRows(Database& db, qint64 fromSequence, int limit);
// The newest row of every candidate that has one.
QVector<JournalRow> lastRowOfEachCandidate(Database& db);

// Puts back the candidate's marks and results as they were before its last
// change, ranks its subject again and journals that as a change of its own,
// all in one transaction. Throws DbError (Refused) when there is nothing to undo.
void undoLastChange(Database& db, const QString& interviewCode, const QString& recordNumber,
                    const ChangeSource& change);

}  // namespace kelvor
