#pragma once

#include <QString>

namespace kelvor {

class Database;

// The four rankings of a subject, each a value column of 考生得分 and the
// rank column it fills.
enum class RankKind { Final, Total, Structure, StructureTotal };

// Ranks one value column within (interview, subject) by competition ranking
// (90, 85, 85, 80 -> 1, 2, 2, 4). Only candidates of the subject's roster
// whose value is above 0 are ranked; the others keep their stored rank.
// Runs inside the caller's transaction.
void rankColumn(Database& db, const QString& interviewCode, const QString& subject, RankKind kind);

// All four rankings of one subject, in the order 排名, 总排名, 结构排名, 结构总排名.
void rerankSubject(Database& db, const QString& interviewCode, const QString& subject);

}  // namespace kelvor
