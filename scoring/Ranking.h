#pragma once

#include <QHash>
#include <QVariant>

#include <QString>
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

// The four ranked values of one results row, in RankKind order; an empty
// value reads as 0 (not ranked).
using RankedValues = std::array<double, 4>;
RankedValues rankedValuesOf(Database& db, qint64 resultsRow);

// After one results row's values changed from `before` to `after`, gives the
// subject exactly the ranks a whole ranking would: a candidate's competition
// rank is one more than the count of higher values, so only the rows whose
// value lies between the old and the new one move, each by one place, and
// the changed row's own rank is one more than the count above its new value.
// Found with one range per value on the subject's value indexes; no other row
// is read. The stored ranks must be whole before (every other path ranks the
// subject whole). Runs inside the caller's transaction, which must hold the
// subject still (one writer at a time).
void moveRanks(Database& db, const QString& interviewCode, const QString& subject, qint64 resultsRow,
               const RankedValues& before, const RankedValues& after);

// All four rankings of one subject: 排名, 总排名, 结构排名, 结构总排名.
void rerankSubject(Database& db, const QString& interviewCode, const QString& subject);

// New results for some of the subject's results rows (by 编号), written
// together with the ranks they give, one update a row: a balancing moves
// most of a subject's results at once.
struct ResultRewrite {
    double final = 0.0;  // 最后得分
    QVariant raw;        // 原始得分
    double total = 0.0;  // 总成绩
};
void rewriteAndRerankSubject(Database& db, const QString& interviewCode, const QString& subject,
                             const QHash<qint64, ResultRewrite>& rewrites);

// Every subject of every interview ranked anew (used once, when a file
// comes from a version whose paths could leave ranks out of step).
void rerankEverySubject(Database& db);

}  // namespace kelvor
