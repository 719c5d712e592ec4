#pragma once

#include <QString>
#include <functional>

namespace kelvor {

class Database;

// Positional columns: 考官打分 keeps one column per structure item after
// 面试总分, 结构得分 one column per judge after 最低分.
inline constexpr int kStructureMarkColumns = 20;
inline constexpr int kJudgeMarkColumns = 30;
inline constexpr int kSchemaVersion = 9;

// Name of the k-th structure-mark column of 考官打分 (k from 1).
QString structureMarkColumn(int k);
// Name of the j-th judge-mark column of 结构得分 (j from 1).
QString judgeMarkColumn(int j);

// The subject a results row is ranked in: a column of 考生得分 that the
// database keeps for itself (from the roster, by triggers). Exchange files
// and journal snapshots carry the table without it.
inline constexpr char16_t kRankSubjectColumn[] = u"排名科目";
// The columns of 考生得分 as exchange files carry them.
inline constexpr char16_t kResultsFileColumns[] =
    u"编号, 面试代号, 考生序号, 笔试得分, 最后得分, 最高分, 最低分, 排名, 总成绩, 总排名, 结构得分, 结构总成绩, 结构排名, 结构总排名";

// Creates every table in an empty database, inside the caller's transaction.
void createSchema(Database& db);

// Checks the schema version of an opened file (older versions are upgraded
// in one transaction as they appear). An upgrade step that belongs to the
// scoring rules (ranking every subject whole once) is handed in by the
// caller, since the storage knows no rules.
// Throws DbError (Refused) for a file written by a newer version.
void upgradeSchema(Database& db, const std::function<void(Database&)>& rankEverySubject);

}  // namespace kelvor
