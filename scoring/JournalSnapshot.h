#pragma once

#include <QJsonObject>
#include <QString>
#include <utility>

namespace kelvor {

struct JournalRow;

// How a journal row stores a candidate's marks and results. A snapshot (as
// candidateSnapshot writes it: {"结构得分":[{…}],"考官打分":[…],"考生得分":[…]},
// one object per row with every column) is about 6 KB, most of it empty
// judge columns; a row holds instead:
//   修改后: the state after the change, whole but compact: {"v":2,"结构得分":
//          [[column names],[values],…],…}, naming only the columns that hold
//          a value in some row of that table (the rest are empty), without
//          the ranks (the check leaves them out; undo ranks the subject again);
//   修改前: the state before, as its difference from the state after:
//          {"v":2,"表":{table: whole compact table, …},"差":{table:{row
//          index:{column: value before}}}}: a table whose rows came or went
//          is given whole, otherwise the cells that changed, or the whole
//          table where that is shorter.
// Either text is stored deflated ("z:" and Base64) where that is shorter.
// So every row stands on its own: the check reads the state after from the
// candidate's last row alone and undo the state before from the same row.
// Rows written before (whole snapshots) still read, as they are.

// Columns a compact state leaves out: the ranks (they move with every save
// of the subject; undo ranks the subject again, and the check leaves them out).
bool compactLeavesOut(const QString& table, const QString& column);

// The compact texts of a change's two snapshots (empty stays empty).
QString compactAfter(const QString& afterSnapshot);
QString compactBefore(const QString& beforeSnapshot, const QString& afterSnapshot);
// Both at once (before, after), each snapshot read once.
std::pair<QString, QString> compactChange(const QString& beforeSnapshot, const QString& afterSnapshot);

// A journal text as stored: deflated ("z:" and Base64, at zlib's `level`)
// where that is shorter, else as it is; and the JSON a stored text holds
// (empty for a deflated text that is broken or claims more than 4 MB).
QString storedJournalText(const QString& json, int level);
QByteArray journalTextJson(const QString& stored);

// A row's states as snapshots in the whole form, whichever way it was stored.
QJsonObject journalledAfter(const JournalRow& row);
QJsonObject journalledBefore(const JournalRow& row);
QString snapshotText(const QJsonObject& snapshot);

// Whether two stored values are the same, an empty value and a missing one alike.
bool sameSnapshotValue(const QJsonValue& a, const QJsonValue& b);

}  // namespace kelvor
