#pragma once

#include "lots/ExaminerDraw.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

namespace kelvor {

struct WorkbenchContext;
class DrawSeedPanel;

// "考官抽签": an examiner list (姓名, 单位, 回避) read from a workbook or
// CSV, drawn into the rooms' seats after the commitment is shown, avoidance
// kept; what keeps the draw from being made is named and nothing is drawn.
// Saving stores the places, journals the draw and opens the signed record.
class ExaminerDrawDialog : public QDialog {
    Q_OBJECT
public:
    ExaminerDrawDialog(WorkbenchContext& context, QWidget* parent);

    void setNextSeed(const QByteArray& seed);
    // The list as read from a file (tests give the rows directly).
    void setExaminerRows(const QVector<QStringList>& rows);
    const std::optional<DrawRecord>& stored() const { return stored_; }

private:
    void importList();
    void showExaminers();
    void listOrSeatsChanged();
    void draw();
    void save();

    WorkbenchContext& context_;
    QVector<ExaminerRoom> rooms_;
    QVector<Examiner> examiners_;
    QLabel* roomsText_;
    QTableWidget* examinerTable_;
    QSpinBox* seats_;
    DrawSeedPanel* drawPanel_;
    QLabel* problems_;
    QTableWidget* placeTable_;
    QLineEdit* supervisor_;
    std::optional<DrawRecord> drawn_;
    std::optional<DrawRecord> stored_;
};

}  // namespace kelvor
