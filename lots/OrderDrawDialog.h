#pragma once

#include "lots/OrderDraw.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace kelvor {

struct WorkbenchContext;
class DrawSeedPanel;

// "抽签定序": the order of one post's candidates by lot. Either the lots
// the candidates drew on paper are typed (or an admission number scanned
// and its lot typed), duplicates and gaps named as they come; or Kelvor
// draws: it shows the commitment first, the supervisor adds digits, then
// the seed is shown and the order follows. Saving sets 序号, journals the
// draw and opens the signed record's print preview.
class OrderDrawDialog : public QDialog {
    Q_OBJECT
public:
    OrderDrawDialog(WorkbenchContext& context, const QString& subject, QWidget* parent);

    // The seed the next commitment uses (tests fix it); a fresh one otherwise.
    void setNextSeed(const QByteArray& seed);
    const std::optional<DrawRecord>& stored() const { return stored_; }

private:
    void subjectChosen();
    void wayChosen();
    void admissionScanned();
    void lotTyped();
    void draw();
    void save();
    QVector<int> typedLots() const;
    void showLots(const QVector<int>& lots);
    bool typing() const;

    WorkbenchContext& context_;
    QComboBox* subjectChooser_;
    QRadioButton* typedWay_;
    QRadioButton* drawnWay_;
    QLineEdit* scanBox_;
    QTableWidget* table_;
    QLabel* problems_;
    DrawSeedPanel* drawPanel_;
    QLineEdit* supervisor_;
    QPushButton* saveButton_;

    QVector<LotCandidate> candidates_;
    std::optional<DrawRecord> drawn_;
    std::optional<DrawRecord> stored_;
    bool filling_ = false;
};

}  // namespace kelvor
