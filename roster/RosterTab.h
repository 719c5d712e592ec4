/*
 * Declares a workbench page where one grid serves two kinds of people, with candidates() telling
 * which kind is in force. The private methods react to the page's boxes, buttons and grid. They
 * share the row list, the sort state and the batch flag kept at the end of the class.
 */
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
    QComboBox* subjectBox() const { return subjectChooser_; }

private:
    void kindChosen();  // kind
    void addInBatch();     // 成批增加数据
    void saveRecord();    // 修改记录
    void deleteChosenRecord();    // 删除记录
    void ExportCandidateWorkbook();  // 导出考生数据
    void ImportCandidateWorkbook();  // 导入考生数据
    void drawOrder();                // 抽签定序
    void assignRooms();              // 分配考场
    void drawExaminers();            // 考官抽签
    void rosterRowChosen();
    void candidateNumberChanged(int number);
    void rosterHeadingClicked(int column);

    QString kind() const;
    // Asks kind() again on each call instead of keeping a flag, so the two cannot disagree.
    bool candidates() const { return kind() == kCandidateKind; }
    void openGrid(const QString& selectRecord = QString());
    void showColumnsForKind();

    // The widget pointers have no initial value, so the constructor must set them before any
    // method reads them.
    QComboBox* kindChooser_;
    QComboBox* subjectChooser_;
    QSpinBox* batchCount_;
    QPushButton* batchAddButton_;
    QLineEdit* recordNumber_;
    QSpinBox* candidateNumber_;
    QLineEdit* personName_;
    QLineEdit* writtenMark_;
    QLineEdit* editRoom_;
    QPushButton* saveRecordButton_;
    QPushButton* deleteRecordButton_;
    QPushButton* exportCandidatesButton_;
    QPushButton* importCandidatesButton_;
    QPushButton* drawOrderButton_;
    QPushButton* assignRoomsButton_;
    QPushButton* drawExaminersButton_;
    QTableWidget* rosterGrid_;
    QVector<RosterRow> rows_;
    RosterSort sort_ = RosterSort::Number;
    // -1 is no column index: no heading is chosen yet, while sort_ already gives an order.
    int sortedColumn_ = -1;
    bool descending_ = false;
    bool batchRunning_ = false;
};

}  // namespace kelvor
