#pragma once

#include <QDialog>
#include <QVector>

class QButtonGroup;
class QCheckBox;
class QChartView;
class QComboBox;
class QTableView;

namespace kelvor {

// "图形分析": one series over the grid's rows as shown, labelled by one
// column and sized by a numeric one, as bars, a pie, an area or a line.
class ChartAnalysisDialog : public QDialog {
    Q_OBJECT
public:
    ChartAnalysisDialog(QTableView* grid, const QString& title, QWidget* parent);

    // "生成图形(&B)": draws the chosen kind; false (with a message) without a column choice.
    bool drawChart();
    int pointCount() const;
    // The labels along the bottom axis, one per point (empty for a pie).
    QStringList axisLabels() const;
    QString axisTitle(Qt::Orientation orientation) const;
    QChartView* chartView() const { return chartView_; }

private:
    void exportBitmap();
    void printChart();

    QTableView* grid_;
    QButtonGroup* kinds_;
    QCheckBox* threeD_;
    QComboBox* labels_;
    QComboBox* values_;
    QVector<int> labelColumns_;
    QVector<int> valueColumns_;
    QChartView* chartView_;
    bool drawn_ = false;
};

void OpenChartAnalysis(QTableView* grid, QWidget* owner, const QString& title);

}  // namespace kelvor
