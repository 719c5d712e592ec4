#pragma once

#include "scoring/Journal.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

struct PublishedChangeConsent;

class Clock;
class Database;

inline const QString kJudgeKind = QStringLiteral("评委");
inline const QString kCandidateKind = QStringLiteral("考生");

// The rules of the roster tab. Refusals throw DbError (Refused) carrying the
// sentence to show; engine errors throw DbError (Engine).

struct RosterRow {
    QString record;   // 自动编号
    QString kind;     // 类别
    QString subject;  // 考试科目
    int number = 0;   // 序号
    QString name;     // 姓名
    QString written;  // 笔试得分 as text (empty for judges)
    QString room{};   // 考场 (empty for judges and where none is known)
    // From the recruitment list, where one brought them (empty for judges):
    QString admission{};  // 准考证号
    QString sex{};        // 性别
    QString unit{};       // 报考单位
    QString postCode{};   // 职位代码
    QString idNumber{};   // 身份证号 (shown masked: maskedIdNumber)
};

// A 身份证号 as the screens show it: every character but the last four as "*".
QString maskedIdNumber(const QString& idNumber);

// The longest room name (评委考生.考场).
inline constexpr int kRoomNameLength = 20;

enum class RosterSort { Subject, Number, Name, Written, Admission };

// The rows of one kind, sorted by subject first and then by `sort`.
QVector<RosterRow> loadRoster(Database& db, const QString& code, const QString& kind,
                              RosterSort sort = RosterSort::Number, bool descending = false);

// The distinct non-empty subjects of the interview's candidates, sorted.
QStringList loadSubjects(Database& db, const QString& code);

// A kind (for candidates: a kind and subject) is added in one batch only.
bool batchAddAvailable(Database& db, const QString& code, const QString& kind, const QString& subject);

// Adds judges 评委1..评委n, or n unnamed candidates of a subject with their
// results rows, numbered from 1 with consecutive record numbers, in one
// transaction. Returns the new record numbers.
QStringList batchAdd(Database& db, const Clock& clock, const QString& code, const QString& kind,
                     const QString& subject, int count);

// A judge is marked once it gave some candidate a positive total; a
// candidate once it has a positive final mark.
bool isMarked(Database& db, const QString& code, const RosterRow& row);

struct RosterEdit {
    QString record;
    QString kind;
    QString subject;
    int number = 0;
    QString name;
    QString written;  // candidates: the written-mark box
    QString room{};   // candidates: the room box
};

struct ModifyOutcome {
    bool numberKept = false;  // a marked person's number change was refused; the rest was stored
};

// "修改记录" in one transaction: a marked person keeps its number, an unmarked
// judge takes its mark rows to its new number, a candidate's written mark
// recomputes its totals and re-ranks its subject (both, when it moved).
// Changing the number to one that another row of the kind (and subject) has is refused.
// A candidate's changed results are journalled as `change`.
// Every change of a candidate's roster row is journalled (the row names what
// changed); a change of what a score sheet signs (name, number, subject) of
// a candidate whose subject is published needs `consent`, like any change
// to its results.
ModifyOutcome modifyRecord(Database& db, const QString& code, int interviewPercent, int writtenPercent,
                           const RosterEdit& edit, const ChangeSource& change,
                           const PublishedChangeConsent* consent = nullptr);
// Whether that edit changes a signed field of a published candidate, or the
// number (or post) of a candidate whose post's order was drawn by lot (the
// roster tab then asks for both PINs and a reason first).
bool editNeedsPublicationConsent(Database& db, const QString& code, const RosterEdit& edit);

// "删除记录": refused for a marked person. A judge's empty mark rows go with
// it; a candidate's results row and empty mark rows go with it, journalled
// as `change` when they held anything (a written mark).
void deleteRecord(Database& db, const QString& code, const RosterRow& row, const ChangeSource& change);
// Throws the refusal deleteRecord would give, before anything is asked.
void checkDeletable(Database& db, const QString& code, const RosterRow& row);

}  // namespace kelvor
