/*
 * Appends chained rows to the journal table 修改记录, reads them back, and uses them to undo a
 * candidate's last change. Both journalChange overloads reduce their two states to compact texts
 * and meet in journalCompactChange, which adds the roster data and applies the publication lock;
 * journalEvent and journalForeignRow fill their rows themselves. All of them end in appendRow, the
 * one function here that inserts into the journal. The appending functions open no transaction, so
 * the caller must hold one for the change and its row to be committed together; undoLastChange
 * opens its own.
 */
#include "scoring/Journal.h"

#include "store/Database.h"
#include "store/Schema.h"
#include "scoring/CandidateState.h"
#include "scoring/JournalChain.h"
#include "scoring/JournalSnapshot.h"
#include "scoring/Publication.h"
#include "scoring/Ranking.h"
#include "scoring/SecondAveraging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QMap>
#include <QSet>
#include <tuple>


namespace kelvor {

namespace {


// rowFrom reads these columns by position, so a column added or moved here must be moved there
// too: 序号 is 0 and 散列 is 12.
const QString kColumns = QStringLiteral(
    "序号, 时间, 来源, 操作, 面试代号, 考试科目, 考生序号, 考生编号, 姓名, 修改前, 修改后, 上一散列, 散列");

JournalRow rowFrom(const Statement& st);

// The rows `where` selects (a clause from "where" on, with its order), each read whole.
QVector<JournalRow> rowsWhere(Database& db, const QString& where, const QVariantList& values = {}) {
    // `where` becomes part of the SQL text as it stands, so callers pass fixed clauses and hand
    // over the variable parts through `values`, one for each question mark.
    Statement st = db.prepare(QStringLiteral("select ") + kColumns + QStringLiteral(" from 修改记录 ") + where);
    for (int i = 0; i < values.size(); ++i) st.bindAt(i + 1, values[i]);
    QVector<JournalRow> rows;
    while (st.next()) rows.push_back(rowFrom(st));
    return rows;
}

JournalRow rowFrom(const Statement& st) {
    JournalRow r;
    r.sequence = st.integer(0);
    r.change = {st.text(1), st.text(2), st.text(3)};
    r.interviewCode = st.text(4);
    r.subject = st.text(5);
    r.recordNumber = st.text(6);
    r.number = int(st.integer(7));
    r.name = st.text(8);
    r.before = st.text(9);
    r.after = st.text(10);
    r.previousHash = st.text(11);
    r.hash = st.text(12);
    return r;
}

// Writes the rows of one table back from a snapshot.
void restoreRows(Database& db, const QString& table, const QJsonArray& rows, const QString& code,
                 const QString& record) {
    // The old rows go first, so an empty array leaves the candidate with no rows in this table.
    db.exec(QStringLiteral("delete from ") + table + QStringLiteral(" where 面试代号=? and 考生序号=?"), {code, record});
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        // Snapshot rows leave out the columns that say whose they are, so these two are supplied
        // from the arguments. names and values must grow in step, because they are matched by
        // position below.
        QStringList names{QStringLiteral("面试代号"), QStringLiteral("考生序号")};
        QVariantList values{code, record};
        for (auto it = row.begin(); it != row.end(); ++it) {
            names << it.key();
            values << it.value().toVariant();
        }
        // Column names come from the snapshot's keys and are quoted, while the values are bound.
        // With three snapshot columns there are five names: "?, " four times, then "?)".
        Statement insert = db.prepare(QStringLiteral("insert into ") + table + QStringLiteral(" (\"") +
                                      names.join(QStringLiteral("\", \"")) + QStringLiteral("\") values (") +
                                      QStringLiteral("?, ").repeated(names.size() - 1) + QStringLiteral("?)"));
        for (int i = 0; i < values.size(); ++i) insert.bindAt(i + 1, values[i]);
        insert.run();
    }
}

}  // namespace

QString candidateSnapshot(Database& db, const QString& code, const QString& record) {
    return readCandidateState(db, code, record).snapshotText();
}

QHash<QString, QString> candidateSnapshots(Database& db, const QString& code, const QSet<QString>& records) {
    const QHash<QString, CandidateState> states = readCandidateStates(db, code, records);
    QHash<QString, QString> out;
    for (auto it = states.cbegin(); it != states.cend(); ++it) out.insert(it.key(), it->snapshotText());
    return out;
}

namespace {

// Chains a row onto the journal and writes it. Once the journal is keyed,
// a row is only added under the same key: without it the chain would break
// (another room's key, or none, on a shared database).
void appendRow(Database& db, JournalRow r) {
    // The newest row by 序号 is the link to chain onto; an empty journal starts from
    // kJournalGenesis.
    const QVariant last = db.scalar(QStringLiteral("select 散列 from 修改记录 order by 序号 desc limit 1"));
    r.previousHash = last.isValid() && !last.isNull() ? last.toString() : kJournalGenesis;
    const QByteArray& key = db.journalKey();
    const QString lastKeyId = keyIdOfChainValue(r.previousHash);
    // An unkeyed last row gives an empty id and lets any row follow, which is how the first keyed
    // row can join an unkeyed journal. After a value beginning "K0a1b2c3d:", only a connection
    // whose key has the id 0a1b2c3d may append.
    if (!lastKeyId.isEmpty() && lastKeyId != journalKeyId(key))
        throw DbError(key.isEmpty() ? QStringLiteral("本机没有修改记录密钥，不能在这个数据库里记录修改。请把本考点统一的"
                                                     "Kelvor.ini（Kelvor主机的，或服务器设置脚本写出的）中[Security]一节的JournalKey复制到本机。")
                                    : QStringLiteral("本机的修改记录密钥与这个数据库所用的不同，不能记录修改。请把本考点统一的"
                                                     "Kelvor.ini（Kelvor主机的，或服务器设置脚本写出的）中[Security]一节的JournalKey复制到本机。"),
                      DbError::Kind::Refused);
    // Computed last, since the value covers the row's fields and previousHash; a field altered
    // after this would no longer match its hash. The insert leaves out 序号, which the database
    // assigns.
    r.hash = chainValue(r, key);
    db.exec(QStringLiteral("insert into 修改记录 (时间, 来源, 操作, 面试代号, 考试科目, 考生序号, 考生编号, 姓名, 修改前, "
                           "修改后, 上一散列, 散列) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {r.change.time, r.change.source, r.change.operation, r.interviewCode, r.subject, r.recordNumber, r.number,
             r.name, r.before, r.after, r.previousHash, r.hash});
}

}  // namespace

namespace {

// A candidate's row from its compact texts (before, after).
void journalCompactChange(Database& db, const ChangeSource& change, const QString& code, const QString& record,
                          const std::pair<QString, QString>& compact, const PublishedChangeConsent* consent) {
    JournalRow r;
    r.change = change;
    r.interviewCode = code;
    r.recordNumber = record;
    // Subject, number and name are copied into the row, so it stays readable once the candidate is
    // gone. Without a roster row they stay empty, so a deletion has to be journalled before the
    // roster row is removed.
    Statement who = db.prepare(QStringLiteral("select 考试科目, 序号, 姓名 from 评委考生 where 自动编号=? limit 1"));
    who.bind({record});
    if (who.next()) {
        r.subject = who.text(0);
        r.number = int(who.integer(1));
        r.name = who.text(2);
    }
    // Must follow the roster lookup, because publication is looked up by subject. The throw comes
    // before anything is appended, and the caller must let its transaction roll back.
    if (!consent && publicationOf(db, code, r.subject))
        throw DbError(publishedRefusal(r.subject), DbError::Kind::Refused);
    // The consent becomes part of the source text before the row is hashed, so the chain covers it
    // as well.
    if (consent) r.change.source += QStringLiteral("；") + consent->journalText();
    std::tie(r.before, r.after) = compact;
    appendRow(db, r);
}

}  // namespace

void journalChange(Database& db, const ChangeSource& change, const QString& code, const QString& record,
                   const QString& before, const QString& after, const PublishedChangeConsent* consent) {
    // Stored compact: the state after whole, the state before as what differs from it.
    journalCompactChange(db, change, code, record, compactChange(before, after), consent);
}

void journalChange(Database& db, const ChangeSource& change, const QString& code, const QString& record,
                   const CandidateState* before, const CandidateState* after, const PublishedChangeConsent* consent) {
    journalCompactChange(db, change, code, record, compactStateChange(before, after), consent);
}

void journalEvent(Database& db, const ChangeSource& change, const QString& code, const QString& subject,
                  const QString& after, const QString& before) {
    JournalRow r;
    r.change = change;
    // Lookups here compare with '' and in SQL a null never equals '', so null texts are turned
    // into empty ones. The empty 考生序号 is what marks a row as an event.
    r.interviewCode = code.isNull() ? QStringLiteral("") : code;
    r.subject = subject.isNull() ? QStringLiteral("") : subject;
    r.recordNumber = QStringLiteral("");
    r.before = before;
    r.after = after;
    appendRow(db, r);
}

QVector<JournalRow> subjectRowsAfter(Database& db, const QString& code, qint64 afterSequence) {
    return rowsWhere(db, QStringLiteral("where 面试代号=? and 考生序号='' and 序号>? order by 序号"), {code, afterSequence});
}

// No matching row gives an empty text, and so does an event stored with an empty `after`.
// orderWasDrawn relies on this, so a draw's event must carry some text.
QString lastJournalEvent(Database& db, const QString& operation, const QString& code, const QString& subject) {
    // Events have an empty record number: the candidates' index finds them.
    return db
        .scalar(QStringLiteral("select 修改后 from 修改记录 where 面试代号=? and 考生序号='' and 操作=? and 考试科目=? "
                               "order by 序号 desc limit 1"),
                {code.isNull() ? QStringLiteral("") : code, operation, subject.isNull() ? QStringLiteral("") : subject})
        .toString();
}

// The hashes copied from the foreign row are replaced in appendRow by ones for this journal. The
// prefix is added on every transfer, so a row passed on twice carries it twice.
void journalForeignRow(Database& db, const JournalRow& foreign) {
    JournalRow r = foreign;
    r.change.source = QStringLiteral("其他考场：") + foreign.change.source;
    appendRow(db, r);
}

std::optional<JournalRow> lastChangeOf(Database& db, const QString& code, const QString& record) {
    const QVector<JournalRow> last =
        rowsWhere(db, QStringLiteral("where 面试代号=? and 考生序号=? order by 序号 desc limit 1"), {code, record});
    if (last.isEmpty()) return std::nullopt;
    return last.first();
}

// max over no rows is null, which toLongLong turns into 0.
qint64 lastChangeNumber(Database& db, const QString& code, const QString& record) {
    return db.scalar(QStringLiteral("select max(序号) from 修改记录 where 面试代号=? and 考生序号=?"), {code, record})
        .toLongLong();
}

QVector<JournalRow> candidateHistory(Database& db, const QString& code, const QString& record) {
    return rowsWhere(db, QStringLiteral("where 面试代号=? and 考生序号=? order by 序号"), {code, record});
}

JournalHead currentJournalHead(Database& db) {
    Statement st = db.prepare(QStringLiteral("select 序号, 散列 from 修改记录 order by 序号 desc limit 1"));
    if (!st.next()) return headOf(0, kJournalGenesis);
    return headOf(st.integer(0), st.text(1));
}

// The start is inclusive, so a caller reading in pieces continues from the last sequence it
// received plus one.
QVector<JournalRow> journalRows(Database& db, qint64 fromSequence, int limit) {
    return rowsWhere(db, QStringLiteral("where 序号>=? order by 序号 limit ?"), {fromSequence, limit});
}

// With rows 4 and 9 for one candidate and 7 for another, the subquery yields 9 and 7. The coalesce
// drops event rows, whether their record number is empty or null.
QVector<JournalRow> lastRowOfEachCandidate(Database& db) {
    return rowsWhere(db, QStringLiteral("where 序号 in (select max(序号) from 修改记录 where coalesce(考生序号, '')<>'' "
                                        "group by 面试代号, 考生序号) order by 面试代号, 考试科目, 考生编号"));
}

// The undo is itself journalled, so it becomes the last change: after 80 was changed to 85, one
// undo gives 80 and a second gives 85 again.
void undoLastChange(Database& db, const QString& code, const QString& record, const ChangeSource& change) {
    const QVector<JournalRow> history = candidateHistory(db, code, record);
    if (history.isEmpty())
        throw DbError(QStringLiteral("该考生没有可以撤消的修改。"), DbError::Kind::Refused);
    const JournalRow& last = history.last();
    Transaction tx(db);
    // Has to be taken before restoreRows overwrites the tables, as it becomes the "before" of the
    // undo's own row.
    const QString now = candidateSnapshot(db, code, record);
    const QJsonObject before = journalledBefore(last);
    // A table absent from the snapshot reads as an empty array, so its current rows are only
    // deleted.
    for (const QString& table : {QStringLiteral("考官打分"), QStringLiteral("结构得分"), QStringLiteral("考生得分")})
        restoreRows(db, table, before.value(table).toArray(), code, record);
    Statement subject = db.prepare(QStringLiteral("select 考试科目 from 评委考生 where 自动编号=? limit 1"));
    subject.bind({record});
    if (subject.next()) rankAndBalanceSubject(db, change, code, subject.text(0), record);
    // The second snapshot is read after ranking, so the row records the new ranks too. No consent
    // is passed, so for a published subject this throws and the restored rows are not committed.
    journalChange(db, change, code, record, now, candidateSnapshot(db, code, record));
    tx.commit();
}

}  // namespace kelvor
