#pragma once

#include <QString>

namespace kelvor {

class Database;

// A digest of one subject's roster as a room's copy of the database holds
// it: the interview's judges and the subject's candidates (their record
// numbers, 序号, names, rooms and written marks), in a fixed order. Kelvor and
// a room compare theirs before the room saves: a roster changed on Kelvor
// after the room got its copy differs, and the room is told before a mark
// is stored against an old list. SHA-256, as 64 hex digits.
QString rosterFingerprint(Database& db, const QString& interviewCode, const QString& subject);

// The entry link's question and answer ("rlist" + code + tab + subject;
// "rlist" + the digest), signed like every message of a paired room.
inline const QString kRosterTag = QStringLiteral("rlist");

}  // namespace kelvor
