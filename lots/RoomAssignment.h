#pragma once

#include "scoring/Journal.h"

#include <QString>
#include <QVector>

namespace kelvor {

class Database;

// "分配考场": the candidates put into rooms by post, so that one panel judges
// all the rivals for a post. A post stays whole in one room wherever the
// room count allows; the rooms are kept close in size (the largest post goes
// first into the room with the fewest candidates). Only when there are more
// rooms than posts is the largest share split in two, again and again, so
// that no room stays empty. The rooms are the 考场 that second averaging uses.

struct PostSize {
    QString subject;
    int candidates = 0;
};

struct RoomShare {
    QString subject;
    int room = 1;    // from 1
    int count = 0;   // the share's candidates, taken in 序号 order
};

// The interview's posts with their candidate counts, in subject order.
QVector<PostSize> postSizes(Database& db, const QString& code);

// The shares of each post, in post order (a split post's shares one after
// the other); `rooms` ≥ 1.
QVector<RoomShare> planRooms(const QVector<PostSize>& posts, int rooms);

// "第1考场", "第2考场", …
QString roomName(int room);

// The candidates in each room after a plan (index 0: room 1).
QVector<int> roomSizes(const QVector<RoomShare>& plan, int rooms);

// Sets every candidate's 考场 from the plan in one transaction, journalled
// as "分配考场". Refused (DbError) when a post's candidates are no longer
// as many as the plan counted, or a post already has marks or is published
// (its rooms decide its second averaging).
void storeRooms(Database& db, const QString& code, const QVector<RoomShare>& plan, const ChangeSource& change);

inline const QString kRoomAssignmentOperation = QStringLiteral("分配考场");

}  // namespace kelvor
