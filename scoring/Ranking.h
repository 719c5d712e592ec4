#pragma once

#include <QString>
#include <initializer_list>

namespace kelvor {

class Database;

// The four rankings of a subject, each a value column of 考生得分 and the
// rank column it fills.
enum class RankKind { Final = 0, Total, Structure, StructureTotal };

// Ranks the given value columns within (interview, subject) by competition
// ranking (90, 85, 85, 80 -> 1, 2, 2, 4). Only candidates of the subject's
// roster whose value is above 0 are ranked; the others keep their stored
// rank. Only ranks that change are written. Runs inside the caller's transaction.
void rankColumns(Database& db, const QString& interviewCode, const QString& subject,
                 std::initializer_list<RankKind> kinds);

inline void rankColumn(Database& db, const QString& interviewCode, const QString& subject, RankKind kind) {
    rankColumns(db, interviewCode, subject, {kind});
}

// All four rankings of one subject: 排名, 总排名, 结构排名, 结构总排名.
void rerankSubject(Database& db, const QString& interviewCode, const QString& subject);

// Every subject of every interview ranked anew (used once, when a file
// comes from a version whose paths could leave ranks out of step).
void rerankEverySubject(Database& db);

}  // namespace kelvor
