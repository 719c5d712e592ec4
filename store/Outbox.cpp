/*
 * Keeps a queue of entries in one table: rows are added, listed in the order of 顺序, fetched or
 * deleted by message id, and counted.
 */
#include "store/Outbox.h"

#include "store/Database.h"

namespace kelvor {

namespace {

// entryFrom reads these columns by position and addToOutbox binds its values in the same order, so
// a change here must be made in both.
const QString kColumns = QStringLiteral("消息编号, 面试代号, 考生序号, 消息, 考生标题");

OutboxEntry entryFrom(const Statement& row) {
    return {row.text(0), row.text(1), row.text(2), row.text(3), row.text(4)};
}

}  // namespace

void addToOutbox(Database& db, const OutboxEntry& entry) {
    // 顺序 is not among the inserted columns, so the table itself has to supply the value that
    // outboxEntries sorts by.
    db.exec(QStringLiteral("insert into 待发送成绩 (") + kColumns + QStringLiteral(") values (?, ?, ?, ?, ?)"),
            {entry.messageId, entry.interviewCode, entry.recordNumber, entry.message, entry.title});
}

QVector<OutboxEntry> outboxEntries(Database& db) {
    QVector<OutboxEntry> entries;
    Statement rows = db.prepare(QStringLiteral("select ") + kColumns + QStringLiteral(" from 待发送成绩 order by 顺序"));
    while (rows.next()) entries.push_back(entryFrom(rows));
    return entries;
}

std::optional<OutboxEntry> outboxEntry(Database& db, const QString& messageId) {
    Statement row = db.prepare(QStringLiteral("select ") + kColumns + QStringLiteral(" from 待发送成绩 where 消息编号=?"));
    row.bind({messageId});
    if (!row.next()) return std::nullopt;
    return entryFrom(row);
}

void removeFromOutbox(Database& db, const QString& messageId) {
    Transaction tx(db);
    // An id with no row deletes nothing and still commits.
    db.exec(QStringLiteral("delete from 待发送成绩 where 消息编号=?"), {messageId});
    tx.commit();
}

int outboxCount(Database& db) { return db.scalar(QStringLiteral("select count(*) from 待发送成绩")).toInt(); }

}  // namespace kelvor
