#pragma once

#include "sheets/ScoreSheet.h"
#include "ui/SheetPrinting.h"

class QWidget;

namespace kelvor {

// The print job of one candidate's score sheet in a print mode: the summary
// sheet on landscape A4 (margins 5, 5) or the detail sheet on portrait A4
// (margins 2, 1).
SheetPrintJob scoreSheetJob(const ScoreSheetInput& input, PrintMode mode, int item = 0,
                            const QString& itemName = QString());

}  // namespace kelvor
