#pragma once

#include "scoring/Journal.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace kelvor {

class Database;
struct PublishedChangeConsent;

// Second averaging (二次平均): when the candidates of one subject are
// interviewed in several rooms, each room's panel marks on its own level.
// Each room's interview results are multiplied by Xn = R / An, where An is
// the room's average interview result and R the average of the room
// averages, so that every room ends on the same level. An, R and Xn are
// kept to four decimals (so the printed figures reproduce the
// coefficient), a balanced result is rounded as the tally rounds marks.
// A balanced candidate keeps its raw result in 考生得分.原始得分; 最后得分,
// the weighted 总成绩 and both ranks follow the balanced one.

inline constexpr int kDefaultMinRoomSize = 5;

// Per interview: whether its subjects are balanced across rooms, and the
// fewest candidates with a result a room needs to take part.
struct BalancingSettings {
    bool on = false;
    int minRoomSize = kDefaultMinRoomSize;
};
BalancingSettings balancingSettings(Database& db, const QString& code);
// Stores the settings in one transaction. Switching balancing off puts
// every balanced subject of the interview back to its raw results,
// journalled as `change`.
void setBalancingSettings(Database& db, const QString& code, const BalancingSettings& settings,
                          const ChangeSource& change);

// The arithmetic, each figure to four decimals.
double roundToFourDecimals(double value);
// A sum over a count (a room's total over its candidates), to four decimals.
double averageToFourDecimals(double sum, int count);
double roomAverage(const QVector<double>& rawResults);
double grandAverage(const QVector<double>& roomAverages);
double balancingCoefficient(double grand, double roomAverage);
// A raw result times its room's coefficient, rounded as the tally rounds.
double balancedResult(double raw, double coefficient);

struct RoomBalance {
    QString room;
    int count = 0;          // candidates with a result
    double average = 0.0;   // An
    double coefficient = 1.0;  // Xn (1 for a room left out)
    bool included = false;
};

// Rooms in the order people count them: 一考场, 二考场, 三考场 … 十考场;
// 第2考场 before 第10考场 (numbers, Arabic or Chinese, by value).
bool roomBefore(const QString& a, const QString& b);

struct SubjectBalance {
    QString interviewCode;
    QString subject;
    double grand = 0.0;  // R
    QVector<RoomBalance> rooms;  // in roomBefore's order, rooms whose candidates were all absent too
    QString time;                // when it was computed
    int includedRooms() const;
    // "R=80.1234；一考场：12人，平均81.5000，系数0.9831；…"
    QString text() const;
};

// One candidate's raw interview result and room.
struct CandidateRaw {
    QString record;
    QString room;
    double raw = 0.0;
};

// The subject's candidates with their stored raw results and rooms.
QVector<CandidateRaw> subjectRaws(Database& db, const QString& code, const QString& subject);
// What differs between a subject's stored balance and the one its stored
// raw results give ("一考场：系数存为…，重算为…"); empty when they agree.
QStringList balanceDifferences(Database& db, const QString& code, const QString& subject);

// The balance of a subject's candidates: only results above 0 with a room
// count; a room takes part when it has at least `minRoomSize` of them,
// unless `decided` says otherwise for it.
SubjectBalance computeBalance(const QVector<CandidateRaw>& candidates, int minRoomSize,
                              const QHash<QString, bool>& decided = {});

// What the scorer is shown before balancing a subject.
struct BalancingPlan {
    SubjectBalance balance;     // with the rooms below the minimum left out
    QStringList smallRooms;     // rooms with fewer candidates than the minimum
    int minRoomSize = kDefaultMinRoomSize;
    int withoutRoom = 0;        // candidates with a result but no room
    int withoutResult = 0;      // candidates of the roster with no result yet
    bool balancingOn = false;
};
BalancingPlan planBalancing(Database& db, const QString& code, const QString& subject);

// Balances the subject in one transaction: rooms below the minimum are
// left out unless named in `smallRoomsKept`; every candidate whose result
// changes is journalled as `change`, the coefficients are stored and the
// subject ranked whole. Refused (DbError) when balancing is off for the
// interview, a candidate with a result has no room, or fewer than two
// rooms take part.
SubjectBalance balanceSubject(Database& db, const ChangeSource& change, const QString& code, const QString& subject,
                              const QStringList& smallRoomsKept, const PublishedChangeConsent* consent = nullptr);

// After a change to a subject's results, inside the caller's transaction:
// a balanced subject is balanced again from its raw results (its rooms'
// earlier decisions kept); with balancing on, a subject not yet balanced
// is balanced as soon as every candidate of its roster has a result and a
// room in one of two or more rooms (rooms below the minimum left out). The
// subject is then ranked whole. `journalledByCaller` is the candidate whose
// journal row the caller writes itself; every other changed candidate is
// journalled here as `change`.
void rankAndBalanceSubject(Database& db, const ChangeSource& change, const QString& code, const QString& subject,
                           const QString& journalledByCaller = {}, const PublishedChangeConsent* consent = nullptr);
// The same without the ranking when nothing was due: true when the subject
// was balanced (or put back to raw results) and ranked whole; false when
// the caller ranks it as it would without balancing.
bool balanceIfDue(Database& db, const ChangeSource& change, const QString& code, const QString& subject,
                  const QString& journalledByCaller = {}, const PublishedChangeConsent* consent = nullptr);
// Whether balancing can be due for the subject (it is balanced, or
// balancing is on for its interview): two small reads, for every save.
bool balancingApplies(Database& db, const QString& code, const QString& subject);

// The stored balance of a subject, or of every balanced subject of an interview.
std::optional<SubjectBalance> storedBalance(Database& db, const QString& code, const QString& subject);
QVector<SubjectBalance> storedBalances(Database& db, const QString& code);

}  // namespace kelvor
