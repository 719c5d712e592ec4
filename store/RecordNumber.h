#pragma once

#include "store/Clock.h"

#include <QString>

namespace kelvor {

class Database;

// The four-digit, zero-padded sequence of a record number (five digits from 10000 on).
QString padSequence(int n);

// The next roster record number: today's date "yyyyMMdd" and a four-digit
// sequence continuing the highest number in the file. Call it inside the
// inserting transaction, once per inserted row. Past sequence 9999 under one
// date it throws DbError (Refused) instead of handing out a repeated number.
QString nextRecordNumber(Database& db, const Clock& clock);

// How many record numbers nextRecordNumber can still hand out today
// (9999 a day, continuing the highest number in the file).
int recordNumbersLeft(Database& db, const Clock& clock);

// A new interview's code: its creation time as "yyyyMMddhhmmss".
QString interviewCodeAt(const Clock& clock);

}  // namespace kelvor
