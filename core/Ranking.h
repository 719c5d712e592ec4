#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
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

// A candidate's four ranked values (最后得分, 总成绩, 结构得分, 结构总成绩) as
// stored; a value of 0 or less, or none, is not ranked.
struct RankedValues {
    std::array<double, 4> value{};
};
RankedValues rankedValuesOf(Database& db, qint64 resultRow);

// After one candidate's values changed from `before` (its results row is
// `resultRow`), the subject's ranks as the full ranking would give them,
// without reading the subject: only the candidates whose value lies between
// the old and the new one move (by one place), found through the value
// indexes, and the candidate's own rank comes from its nearest neighbour
// above. Relies on the subject's stored ranks being those of the full
// ranking, which every path that writes values or removes candidates keeps.
void rankAfterChange(Database& db, const QString& interviewCode, const QString& subject, qint64 resultRow,
                     const RankedValues& before);

}  // namespace kelvor
