#pragma once

#include "scoring/Journal.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace kelvor {

class Database;

// The marks of one candidate as an entry client sends them: group 0 holds
// the judges' totals, group k the judges' marks for structure item k, each
// group one field per judge in ascending 评委序号.
struct EntryMarks {
    QString interviewCode;
    QString recordNumber;
    QVector<QStringList> groups;
};

// Stores and tallies a received candidate on `db` (a connection opened for
// this message): creates the candidate's missing judge rows, tallies with the
// stored written mark and re-ranks the subject, all in one transaction.
// Returns the result pair "最后得分:结构得分" as stored. Before anything is
// written it refuses (DbError, Refused) a message for an unknown interview or
// candidate, or whose group or field count does not fit the interview.
// With a message id, the reply "defen" + pair is recorded as that message's
// receipt in the same transaction.
QString tallyEntryMessage(Database& db, const EntryMarks& entry, const QString& messageId = QString(),
                          const QString& receivedAt = QString(),
                          const std::optional<ChangeSource>& change = std::nullopt);

// The same inside the caller's transaction; returns the result pair. With a
// change source the save is journalled. With `unrankedSubject` the subject is
// neither ranked nor balanced here: its name is written there (empty when
// the candidate has none) for the caller to rank once after a batch's saves.
QString tallyEntryWithinTransaction(Database& db, const EntryMarks& entry,
                                    const std::optional<ChangeSource>& change = std::nullopt,
                                    QString* unrankedSubject = nullptr);

}  // namespace kelvor
