#pragma once

#include <QString>
#include <QVector>
#include <optional>

namespace kelvor {

class Database;

// An entry client's saves that Kelvor has not yet confirmed, kept in the
// client's own database so that neither a dropped link nor a restart loses
// one. Each is sent again, in the order saved, until Kelvor's reply for its
// message id arrives.
struct OutboxEntry {
    QString messageId;
    QString interviewCode;
    QString recordNumber;
    QString message;  // the whole entry text: "start" and the payload
    QString title;    // "名称：…；科目：…；序号：…" for the confirmation
};

// Adds a save inside the caller's transaction (the one of the local save).
void addToOutbox(Database& db, const OutboxEntry& entry);
QVector<OutboxEntry> outboxEntries(Database& db);
std::optional<OutboxEntry> outboxEntry(Database& db, const QString& messageId);
void removeFromOutbox(Database& db, const QString& messageId);
int outboxCount(Database& db);

}  // namespace kelvor
