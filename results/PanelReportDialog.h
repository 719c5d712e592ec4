#pragma once

#include "grid/ColumnSettings.h"
#include "results/PanelReport.h"

#include <QDialog>

class QChartView;
class QComboBox;
class QLabel;

namespace kelvor {

class DataGrid;
class GridTableModel;

// "评委评分分析": one row per judge with the figures of PanelReport for the
// chosen room, subject (or all) and part (the totals or one structure item), the
// grid menu (export, print, …) on its own Grid.ini section, and beside it a
// box plot of each judge's differences from the panel mark.
class PanelReportDialog : public QDialog, public GridLayoutOwner {
    Q_OBJECT
public:
    PanelReportDialog(Database& db, const QString& interviewCode, const QString& interviewName,
                      const QString& gridIniPath, QWidget* parent);

    DataGrid* layoutGrid() const override { return grid_; }
    QString gridIniPath() const override { return iniPath_; }
    QString layoutSection() const override;
    QChartView* chartView() const { return chart_; }
    const PanelReport& report() const { return report_; }

private:
    void load();
    void showPart(int part);

    Database& db_;
    QString code_;
    QString iniPath_;
    PanelReport report_;
    QComboBox* subjects_;
    QComboBox* rooms_;
    QComboBox* parts_;
    GridTableModel* model_;
    DataGrid* grid_;
    QChartView* chart_;
    QLabel* reliability_;
};

void OpenPanelReport(Database& db, const QString& interviewCode, const QString& interviewName, const QString& gridIniPath,
                     QWidget* parent);

}  // namespace kelvor
