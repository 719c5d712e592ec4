#pragma once

#include "lots/DrawRecord.h"
#include "scoring/Journal.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

class Database;
struct PublishedChangeConsent;

// Lots for the examiners: an examiner list drawn into the rooms' seats by
// the procedure of lots/DrawProcedure, avoidance kept, and one chief per room.
//
// After the list is shuffled, the seats are filled one after another
// (第1考场 seat 1, seat 2, …, then 第2考场, …): a seat takes the first
// examiner, in drawn order, who may sit in its room and is not placed yet.
// When none is free, places already given are moved by the standard
// augmenting-path search (Kuhn's; examiners tried in drawn order), which
// finds a placement whenever one exists.
// An examiner may not sit in a room that interviews a post of their own
// unit (a candidate's 报考单位) or anything they declared (a post or a unit).
// Then, room by room, the chief is the room's examiner at seat
// below(seats) + 1, taken from the same stream after the shuffle.

struct Examiner {
    QString name;
    QString unit;
    QStringList conflicts;  // posts or units the examiner must not judge
};

struct ExaminerRoom {
    QString room;
    QStringList posts;  // the room's 考试科目
    QStringList units;  // its candidates' 报考单位
};

// The rooms of the interview's candidates (those with a room), in room order
// ("第2考场" before "第10考场"), with their posts and units.
QVector<ExaminerRoom> examinerRooms(Database& db, const QString& code);

// Whether the examiner may sit in the room.
bool mayJudge(const Examiner& examiner, const ExaminerRoom& room);

// Why the list cannot fill `seats` seats in every room: one sentence each
// (too few examiners, names used twice, rooms whose allowed examiners are
// too few, alone or together). Empty: a placement exists.
QStringList examinerDrawProblems(const QVector<Examiner>& examiners, const QVector<ExaminerRoom>& rooms, int seats);

// The draw as a record (kind 考官): the starting and shuffled lists, and a
// result line per seat: place "第1考场 第3席", entry the name, name the
// unit, and "主考官" for a room's chief. Nothing with problems (see above).
std::optional<DrawRecord> drawExaminers(const QString& interview, const QVector<Examiner>& examiners,
                                        const QVector<ExaminerRoom>& rooms, int seats, const QByteArray& seed,
                                        const QString& digits);

// Reads an examiner list (the rows of a workbook or CSV: a heading row with
// 姓名, 单位/工作单位 and 回避, conflicts separated by 、，,;；/ or blanks).
// Problems are named by row.
QVector<Examiner> examinerList(const QVector<QStringList>& rows, QStringList* problems);

// Stores the places (the table 考场考官 for the interview replaced), journals
// "考官抽签" with the signed record, in one transaction. A second draw, or
// one after marks were given, needs both PINs and a reason.
QString examinerDrawNeedsConsent(Database& db, const QString& code);
DrawRecord storeExaminers(Database& db, const QString& code, DrawRecord record, const QString& supervisor,
                          const ChangeSource& change, const QByteArray& signingSeed,
                          const PublishedChangeConsent* consent = nullptr);

// The examiner at each seat of a room (index 0: seat 1; empty where none was drawn).
struct SeatedExaminer {
    int seat = 0;
    QString name;
    QString unit;
    bool chief = false;
};
QVector<SeatedExaminer> roomExaminers(Database& db, const QString& code, const QString& room);

inline const QString kExaminerDrawOperation = QStringLiteral("考官抽签");

}  // namespace kelvor
