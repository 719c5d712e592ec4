#pragma once

#include <QString>

#include <functional>

class QDialog;
class QBoxLayout;
class QMenu;
class QTableView;
class QWidget;

namespace kelvor {

// The grid menu of the results grids: 表格设置 (101), 记录查找 (102),
// 记录筛选 (103), 分组统计 (104), 导出数据 (105), 图形分析 (106), 打印表格 (107).
// Each entry's tag is its command number.
QMenu* BuildGridMenu(QWidget* owner, QTableView* grid);

// Runs the tool of a command on a grid.
void RunGridMenuCommand(int tag, QTableView* grid, QWidget* owner);

// "导出数据": all rows as shown, in the format the file name's extension
// chooses; a spreadsheet is then opened in the spreadsheet program.
void ExportGrid(QTableView* grid, QWidget* owner, bool openSpreadsheet);
// "打印表格": the print preview of the grid's rows.
void PrintGrid(QTableView* grid, QWidget* owner, const QString& title);

// A report dialog's row of buttons under its grid: 打印(&P) (the
// print preview under `title()`), 导出(&E) and 关闭(&C).
void AddReportButtons(QDialog* dialog, QBoxLayout* page, QTableView* grid, const std::function<QString()>& title);

}  // namespace kelvor
