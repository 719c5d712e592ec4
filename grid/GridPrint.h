#pragma once

#include "ui/SheetPrinting.h"
#include "grid/GridExport.h"

namespace kelvor {

// The pages of a grid printed on landscape A4: an optional title in 宋体
// 12 points bold, the title row repeated on every page, the rows in the order
// shown, columns narrowed in proportion when the grid is wider than the page.
SheetPrintJob gridPrintJob(const GridSnapshot& grid, const QString& title);

}  // namespace kelvor
