#pragma once

#include "core/EntryTally.h"

#include <QString>

namespace kelvor {

// Cuts the body of an entry message ("code:record:t1:t2;i1:i2;...") into the
// interview code, the record number and the groups of marks. Returns false
// when the text has no code and record number.
bool parseEntryPayload(const QString& body, EntryMarks* out);

}  // namespace kelvor
