#pragma once

#include "grid/GridExport.h"

#include <QDialog>

class QListWidget;
class QTableView;

namespace kelvor {

// The grouped sums of a grid: the rows as shown are copied into table grp of
// an in-memory database, then grouped by the chosen columns with the chosen
// numeric columns summed.
struct GroupResult {
    QStringList titles;
    QVector<QVector<QVariant>> rows;
};
GroupResult groupStatistics(const GridSnapshot& grid, const QVector<int>& groupBy, const QVector<int>& sums);

// "分组统计": ticks the grouping and the summed columns, shows the result.
class GroupStatisticsDialog : public QDialog {
    Q_OBJECT
public:
    GroupStatisticsDialog(QTableView* grid, QWidget* parent);

private:
    void confirm();

    QTableView* grid_;
    GridSnapshot snapshot_;
    QListWidget* groups_;
    QListWidget* sums_;
    QVector<int> groupColumn_;  // snapshot column of each entry
    QVector<int> sumColumn_;
};

void OpenGroupStatistics(QTableView* grid, QWidget* owner);
// "分组统计后结果": the result in a grid of its own with the grid menu and a record count.
void ShowGroupResult(const GroupResult& result, QWidget* owner);

}  // namespace kelvor
