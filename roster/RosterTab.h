#pragma once

#include "roster/Roster.h"
#include "ui/WorkbenchTab.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace kelvor {

// "录入评委考生": batch add, modify and delete judges and candidates.
class RosterTab : public WorkbenchTab {
    Q_OBJECT
public:
    RosterTab(WorkbenchContext& context, QWidget* parent);

    void enterTab() override;
    // Reloads the subject box's list; selects `subject` when given and listed.
    void LoadSubjectList(const QString& subject = QString());
    void UpdateBatchAddState();
    QComboBox* subjectBox() const { return comboBox9_; }

private:
    void ComboBox6Change();  // kind
    void BitBtn6Click();     // 成批增加数据
    void BitBtn11Click();    // 修改记录
    void BitBtn13Click();    // 删除记录
    void ExportCandidateWorkbook();  // BitBtn16
    void ImportCandidateWorkbook();  // BitBtn14
    void DataPage2AfterScroll();
    void SpinEdit7Change(int number);
    void DBGrid2TitleClick(int column);

    QString kind() const;
    bool candidates() const { return kind() == kCandidateKind; }
    void openGrid(const QString& selectRecord = QString());
    void showColumnsForKind();

    QComboBox* comboBox6_;
    QComboBox* comboBox9_;
    QSpinBox* spinEdit6_;
    QPushButton* bitBtn6_;
    QLineEdit* edit3_;
    QSpinBox* spinEdit7_;
    QLineEdit* edit5_;
    QLineEdit* edit7_;
    QLineEdit* editRoom_;
    QPushButton* bitBtn11_;
    QPushButton* bitBtn13_;
    QPushButton* bitBtn16_;
    QPushButton* bitBtn14_;
    QTableWidget* rosterGrid_;
    QVector<RosterRow> rows_;
    RosterSort sort_ = RosterSort::Number;
    int sortedColumn_ = -1;
    bool descending_ = false;
    bool batchRunning_ = false;
};

}  // namespace kelvor
