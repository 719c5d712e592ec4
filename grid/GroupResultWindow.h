#pragma once

#include "grid/ColumnSettings.h"
#include "grid/GroupStatistics.h"

#include <QDialog>

namespace kelvor {

class DataGrid;
class GridTableModel;

// "分组统计后结果": the grouped rows in a grid of their own with the whole
// grid menu (its layout in its own Grid.ini section, TFormDisplay$DBGridEh1),
// sums shown as ###,##0.00, a title click sorting, and the totals row
// "记录数" and the number of rows.
class GroupResultWindow : public QDialog, public GridLayoutOwner {
    Q_OBJECT
public:
    GroupResultWindow(const GroupResult& result, const QString& gridIniPath, QWidget* parent);

    DataGrid* layoutGrid() const override { return grid_; }
    QString gridIniPath() const override { return iniPath_; }
    QString layoutSection() const override;
    void restoreDefaultLayout() override;

private:
    void layOut();

    GridTableModel* model_;
    DataGrid* grid_;
    QString iniPath_;
};

}  // namespace kelvor
