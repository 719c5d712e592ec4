#pragma once

#include "sheets/ScoreSheet.h"
#include "sheets/SheetSeal.h"

#include <optional>

namespace kelvor {

// What a score sheet prints, as its seal signs it: how the sheet was laid
// out (打印方式) and every figure and name of its table (表格), so that the
// whole page can be set again from the seal alone and compared with a page
// as it is seen (sheets/SheetPageComparison).

// A sheet's layout and the parts of its input it prints.
struct SheetContent {
    ScoreSheetInput input;  // only what the mode prints, every value as printed text
    PrintMode mode = PrintMode::TotalMarks;
    int item = 1;  // the 1-based item position within `input.items`
    QString itemName;
};

// The parts of `input` a sheet in `mode` prints (one item's row for a
// single-item sheet), with every mark as the sheet prints it.
SheetContent printedContent(const ScoreSheetInput& input, PrintMode mode, int item, const QString& itemName);

// The two seal fields: "总分", "单项：名称" or "全部"; and the table as rows
// separated by ";", cells by "|" (a "\\" before either, or before itself,
// takes it as a character), each row starting with what it holds.
QString printedAsText(const SheetContent& content);
QString tableText(const SheetContent& content);

// The content a version 2 seal signs, with the interview, subject and number
// from its fields; nothing for a version 1 seal or a table that does not read.
std::optional<SheetContent> sheetContentOf(const SealedSheet& seal);

// A cell's text on one line (its line breaks left out), as a verdict quotes it.
QString oneLine(QString text);

// What a reader calls a cell of the sheet set from `content`: "第5行 评委2
// 的分数", "最后得分", "表下的防伪文字"…
QString sheetCellName(const SheetContent& content, const SheetModel& sheet, int column, int row);

}  // namespace kelvor
