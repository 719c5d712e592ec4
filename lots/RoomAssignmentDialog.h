#pragma once

#include "lots/RoomAssignment.h"

#include <QDialog>

class QLabel;
class QSpinBox;
class QTableWidget;

namespace kelvor {

struct WorkbenchContext;

// "分配考场": the room count chosen, the plan shown post by post with each
// share's room open to correction and the rooms' sizes beneath, then stored.
class RoomAssignmentDialog : public QDialog {
    Q_OBJECT
public:
    RoomAssignmentDialog(WorkbenchContext& context, QWidget* parent);

    QVector<RoomShare> plan() const;

private:
    void roomCountChanged();
    void showSizes();
    void save();

    WorkbenchContext& context_;
    QSpinBox* roomCount_;
    QTableWidget* table_;
    QLabel* sizes_;
    QVector<PostSize> posts_;
    QVector<RoomShare> shares_;
    bool filling_ = false;
};

}  // namespace kelvor
