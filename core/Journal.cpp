/*
 * Keeps a hash-chained journal of changes to a candidate's scores and can undo the latest one. A
 * caller takes candidateSnapshot before and after its change and hands both to journalChange;
 * appendRow then links the new row to the last one by its hash. firstBrokenJournalRow walks the
 * same chain from the start and recomputes each hash. undoLastChange writes the newest row's
 * earlier snapshot back into the three score tables and journals that as a change of its own, so a
 * second undo brings back what the first took away.
 */
#include "core/Journal.h"

#include "core/Database.h"
#include "core/JsonText.h"
#include "core/Ranking.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace kelvor {

namespace {

// Previous hash of the very first row. appendRow and firstBrokenJournalRow both start from it, so
// with another value every existing journal would be reported broken at its first row.
const QString kGenesis(64, QLatin1Char('0'));

// The candidate's rows of one table as a JSON array of objects, without the
// columns that say whose they are; keys in the order a JSON object keeps them.
QByteArray tableRows(Database& db, const QString& table, const QString& order, const QString& code,
                     const QString& record, bool keepRowId) {
    // With select *, a column added to the table enters later snapshots by itself. The row id must
    // stay the first column, because keepRowId = false drops column 0 whatever its name.
    Statement rows = db.prepare(QStringLiteral("select * from ") + table +
                                QStringLiteral(" where 面试代号=? and 考生序号=? order by ") + order);
    rows.bind({code, record});
    QMap<QString, int> columns;  // sorted as QJsonObject sorts its keys
    for (int c = 0; c < rows.columnCount(); ++c) {
        const QString name = rows.columnName(c);
        if (name == QStringLiteral("面试代号") || name == QStringLiteral("考生序号")) continue;
        if (!keepRowId && c == 0) continue;  // item rows: the tally renews their ids on every save
        columns.insert(name, c);
    }
    // The keys are the same for each row, so they are encoded once, colon included.
    QVector<QByteArray> keys;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        QByteArray key;
        appendJsonValue(key, it.key());
        keys << key + ':';
    }
    const QVector<int> columnIndexes = columns.values().toVector();
    QByteArray out = "[";
    bool firstRow = true;
    while (rows.next()) {
        if (!firstRow) out += ',';
        firstRow = false;
        out += '{';
        for (int i = 0; i < columnIndexes.size(); ++i) {
            if (i > 0) out += ',';
            out += keys[i];
            appendJsonValue(out, rows.value(columnIndexes[i]));
        }
        out += '}';
    }
    out += ']';
    return out;
}

// Joins the fields with a separator so that their borders count: "1", "23" and "12", "3" hash
// differently. The order and text form of the parts are fixed by the rows already stored; changing
// either breaks their check. The sequence is left out, as the database assigns it only on insert.
QString hashOf(const JournalRow& r) {
    const QStringList parts{r.change.time, r.change.source, r.change.operation, r.interviewCode, r.subject,
                            r.recordNumber, QString::number(r.number), r.name, r.before, r.after, r.previousHash};
    return QString::fromLatin1(
        QCryptographicHash::hash(parts.join(QChar(0x1f)).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// rowFrom reads these by position, 序号 at 0 to 散列 at 12, so both must change together.
const QString kColumns = QStringLiteral(
    "序号, 时间, 来源, 操作, 面试代号, 考试科目, 考生序号, 考生编号, 姓名, 修改前, 修改后, 上一散列, 散列");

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
    // Deleting first makes the snapshot replace the rows instead of adding to them; an empty array
    // leaves the candidate with none, as before a first save.
    db.exec(QStringLiteral("delete from ") + table + QStringLiteral(" where 面试代号=? and 考生序号=?"), {code, record});
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        QStringList names{QStringLiteral("面试代号"), QStringLiteral("考生序号")};
        QVariantList values{code, record};
        for (auto it = row.begin(); it != row.end(); ++it) {
            names << it.key();
            values << it.value().toVariant();
        }
        // Columns come from the snapshot's keys, so ids it kept are restored and ids it left out
        // are assigned anew. Four names give "?, " three times and a final "?".
        Statement insert = db.prepare(QStringLiteral("insert into ") + table + QStringLiteral(" (\"") +
                                      names.join(QStringLiteral("\", \"")) + QStringLiteral("\") values (") +
                                      QStringLiteral("?, ").repeated(names.size() - 1) + QStringLiteral("?)"));
        for (int i = 0; i < values.size(); ++i) insert.bindAt(i + 1, values[i]);
        insert.run();
    }
}

}  // namespace

QString candidateSnapshot(Database& db, const QString& code, const QString& record) {
    // The three tables' keys in JSON object order: 结构得分, 考官打分, 考生得分.
    QByteArray json = "{\"结构得分\":";
    json += tableRows(db, QStringLiteral("结构得分"), QStringLiteral("自动编号"), code, record, false);
    json += ",\"考官打分\":";
    json += tableRows(db, QStringLiteral("考官打分"), QStringLiteral("评委序号, 自动编号"), code, record, true);
    json += ",\"考生得分\":";
    json += tableRows(db, QStringLiteral("考生得分"), QStringLiteral("编号"), code, record, true);
    json += '}';
    return QString::fromUtf8(json);
}

namespace {

// Chains a row onto the journal and writes it.
void appendRow(Database& db, JournalRow r) {
    // The read and the insert below belong in one transaction: if another writer appended in
    // between, two rows would name the same predecessor and the check would stop at the second.
    const QVariant last = db.scalar(QStringLiteral("select 散列 from 修改记录 order by 序号 desc limit 1"));
    r.previousHash = last.isValid() && !last.isNull() ? last.toString() : kGenesis;
    r.hash = hashOf(r);
    db.exec(QStringLiteral("insert into 修改记录 (时间, 来源, 操作, 面试代号, 考试科目, 考生序号, 考生编号, 姓名, 修改前, "
                           "修改后, 上一散列, 散列) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {r.change.time, r.change.source, r.change.operation, r.interviewCode, r.subject, r.recordNumber, r.number,
             r.name, r.before, r.after, r.previousHash, r.hash});
}

}  // namespace

void journalChange(Database& db, const ChangeSource& change, const QString& code, const QString& record,
                   const QString& before, const QString& after) {
    JournalRow r;
    r.change = change;
    r.interviewCode = code;
    r.recordNumber = record;
    // A candidate missing from the roster is still journaled, with subject, number and name left
    // at their defaults.
    Statement who = db.prepare(QStringLiteral("select 考试科目, 序号, 姓名 from 评委考生 where 自动编号=? limit 1"));
    who.bind({record});
    if (who.next()) {
        r.subject = who.text(0);
        r.number = int(who.integer(1));
        r.name = who.text(2);
    }
    r.before = before;
    r.after = after;
    appendRow(db, r);
}

// Keeps the foreign row's time, candidate and snapshots, but appendRow replaces both hashes so
// that it fits this journal's chain. A source "A" becomes "其他考场：A".
void journalForeignRow(Database& db, const JournalRow& foreign) {
    JournalRow r = foreign;
    r.change.source = QStringLiteral("其他考场：") + foreign.change.source;
    appendRow(db, r);
}

QVector<JournalRow> candidateHistory(Database& db, const QString& code, const QString& record) {
    Statement st = db.prepare(QStringLiteral("select ") + kColumns +
                              QStringLiteral(" from 修改记录 where 面试代号=? and 考生序号=? order by 序号"));
    st.bind({code, record});
    QVector<JournalRow> rows;
    while (st.next()) rows.push_back(rowFrom(st));
    return rows;
}

std::optional<qint64> firstBrokenJournalRow(Database& db) {
    Statement st = db.prepare(QStringLiteral("select ") + kColumns + QStringLiteral(" from 修改记录 order by 序号"));
    QString previous = kGenesis;
    while (st.next()) {
        const JournalRow r = rowFrom(st);
        // An edited row fails its own hash; a row removed from the middle shows at its successor,
        // whose previous hash no longer matches.
        if (r.previousHash != previous || hashOf(r) != r.hash) return r.sequence;
        previous = r.hash;
    }
    return std::nullopt;
}

void undoLastChange(Database& db, const QString& code, const QString& record, const ChangeSource& change) {
    const QVector<JournalRow> history = candidateHistory(db, code, record);
    if (history.isEmpty())
        throw DbError(QStringLiteral("该考生没有可以撤消的修改。"), DbError::Kind::Refused);
    const JournalRow& last = history.last();
    Transaction tx(db);
    // Must be taken before the rows are replaced: it becomes the "before" of the undo's own
    // journal row.
    const QString now = candidateSnapshot(db, code, record);
    const QJsonObject before = QJsonDocument::fromJson(last.before.toUtf8()).object();
    for (const QString& table : {QStringLiteral("考官打分"), QStringLiteral("结构得分"), QStringLiteral("考生得分")})
        restoreRows(db, table, before.value(table).toArray(), code, record);
    Statement subject = db.prepare(QStringLiteral("select 考试科目 from 评委考生 where 自动编号=? limit 1"));
    subject.bind({record});
    // The restored ranks date from the old snapshot, and other candidates may have changed since,
    // so the subject is ranked again before the closing snapshot is taken.
    if (subject.next()) rerankSubject(db, code, subject.text(0));
    journalChange(db, change, code, record, now, candidateSnapshot(db, code, record));
    tx.commit();
}

}  // namespace kelvor
