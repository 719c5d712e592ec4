#pragma once

#include "roster/RosterList.h"

#include <QDialog>
#include <QVector>

class QCheckBox;
class QComboBox;
class QLabel;
class QTableWidget;

namespace kelvor {

// "名单各列的对应": a recruitment list's columns with their first rows, each
// with a chooser of the Kelvor field it goes to (pre-set from the mapping
// remembered for lists of this shape, else from the headings). "导入" is
// taken only when the mapping has no problem; 身份证号 is kept only when
// its box is ticked (shown masked afterwards).
class RosterMappingDialog : public QDialog {
    Q_OBJECT
public:
    RosterMappingDialog(const QVector<QStringList>& list, const QVector<RosterField>& mapping, QWidget* parent);

    QVector<RosterField> mapping() const;
    bool keepIdNumbers() const;
    // Sets one column's field (tests, and the choosers).
    void mapColumn(int column, RosterField field);

    void accept() override;

private:
    void showProblems();

    QTableWidget* table_;
    QVector<QComboBox*> choosers_;
    QCheckBox* keepIds_;
    QLabel* problems_;
};

}  // namespace kelvor
