#pragma once

#include "lots/DrawRecord.h"
#include "ui/SheetPrinting.h"

namespace kelvor {

// The printed draw record: A4 upright, the draw's facts, the list in drawn
// order (as many pages as it needs, 30 lines a page), and on the last page
// the code as a QR code and in print, with lines for the signatures.
// `publicKey` names the key by its fingerprint (empty: printed unsigned).
SheetPrintJob drawRecordJob(const DrawRecord& record, const QByteArray& publicKey);

}  // namespace kelvor
