#pragma once

#include <QString>
#include <functional>

namespace kelvor {

class Database;

// Positional columns: 考官打分 keeps one column per structure item after
// 面试总分, 结构得分 one column per judge after 最低分.
inline constexpr int kStructureMarkColumns = 20;
inline constexpr int kJudgeMarkColumns = 30;
inline constexpr int kSchemaVersion = 4;

// Name of the k-th structure-mark column of 考官打分 (k from 1).
QString structureMarkColumn(int k);
// Name of the j-th judge-mark column of 结构得分 (j from 1).
QString judgeMarkColumn(int j);

// Creates every table in an empty database, inside the caller's transaction.
void createSchema(Database& db);

// Checks the schema version of an opened file (older versions are upgraded
// in one transaction as they appear). An upgrade step that belongs to the
// scoring rules (ranking every subject whole once) is handed in by the
// caller, since the storage knows no rules.
// Throws DbError (Refused) for a file written by a newer version.
void upgradeSchema(Database& db, const std::function<void(Database&)>& rankEverySubject);

}  // namespace kelvor
