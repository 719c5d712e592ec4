#pragma once

#include "grid/ColumnSettings.h"

#include <QDialog>

class QLabel;

namespace kelvor {

class Database;
class DataGrid;
class GridTableModel;

// "二次平均系数表": every balanced subject of an interview, one row per room
// with its candidates, its average, R and its coefficient (rooms left out
// say so), with the grid menu and its own print and export; the formula
// goes with both.
class BalanceSheetDialog : public QDialog, public GridLayoutOwner {
    Q_OBJECT
public:
    BalanceSheetDialog(Database& db, const QString& interviewCode, const QString& interviewName,
                       const QString& gridIniPath, QWidget* parent);

    DataGrid* layoutGrid() const override { return grid_; }
    QString gridIniPath() const override { return iniPath_; }
    QString layoutSection() const override;

private:
    QString iniPath_;
    DataGrid* grid_;
    GridTableModel* model_;
};

// The line every copy of the sheet carries: how the figures are computed.
QString balanceFormulaText();

void OpenBalanceSheet(Database& db, const QString& interviewCode, const QString& interviewName,
                      const QString& gridIniPath, QWidget* parent);

}  // namespace kelvor
