#pragma once

#include "scoring/EntryTally.h"

#include <QString>

namespace kelvor {

// Cuts the body of an entry message ("code:record:t1:t2;i1:i2;...") into the
// interview code, the record number and the groups of marks. Returns false
// when the text has no code and record number.
bool parseEntryPayload(const QString& body, EntryMarks* out);

// Builds the body of an entry message from the marks grid's columns (column
// 1, the judges' totals, then one column per structure item; each column one
// cell per judge row). Cells must already read as numbers; they are sent
// trimmed, since blanks would cut them apart at the receiver.
QString buildEntryPayload(const QString& interviewCode, const QString& recordNumber,
                          const QVector<QStringList>& columns);

}  // namespace kelvor
