#pragma once

#include <QGroupBox>

class QCheckBox;
class QSpinBox;

namespace kelvor {

struct WorkbenchContext;

// "多考场二次平均" on the setup tab: whether the current interview's
// subjects are balanced across their rooms, and the fewest candidates a
// room needs to take part. A change is stored at once; switching balancing
// off puts the balanced subjects' raw results back after a question.
class BalancingBox : public QGroupBox {
    Q_OBJECT
public:
    explicit BalancingBox(WorkbenchContext& context, QWidget* parent = nullptr);

    // Shows the settings of the current interview.
    void showInterview();

private:
    void store();

    WorkbenchContext& context_;
    QCheckBox* balancing_;
    QSpinBox* minRoomSize_;
};

}  // namespace kelvor
