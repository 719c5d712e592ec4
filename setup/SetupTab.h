#pragma once

#include "store/Interviews.h"
#include "ui/WorkbenchTab.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace kelvor {

class BalancingBox;
class JoinBox;

// "设定面试结构": add, choose and delete interviews; edit the chosen
// interview's structure items; the three remote-operation switches.
class SetupTab : public WorkbenchTab {
    Q_OBJECT
public:
    SetupTab(WorkbenchContext& context, QWidget* parent);

    void LoadInterviewList();
    // Adds an interview that arrived by import to the chooser.
    void appendInterview(const InterviewInfo& info);

    QCheckBox* countdownSwitch() const { return countdownSwitch_; }
    QCheckBox* displaySwitch() const { return displaySwitch_; }
    QCheckBox* entryServerSwitch() const { return entryServerSwitch_; }
    JoinBox* joinBox() const { return joinBox_; }

Q_SIGNALS:
    // The database was re-encrypted under a new key: further connections use it.
    void databaseKeyChanged();
    // The database file is about to be replaced: other connections close it
    // (and open the new one when next needed).
    void databaseFileReplacing();
    // The chosen interview changed (or none is chosen any more).
    void interviewChanged();

private:
    void existingInterviewChosen();  // 选择面试
    void newInterviewChosen();  // 新增面试
    void interviewChosen(int index);
    void addTypedInterview();  // 增加面试
    void deleteChosenInterview();  // 删除面试
    void ModifyInterview();  // 修改面试
    void ChangeDatabaseKey();  // 修改数据库密码
    void ConvertDatabasePages();  // 转换数据库格式
    void saveTypedItem();  // 增加修改
    void deleteChosenItem();  // 删除结构
    void itemNumberChanged(int number);
    void structureRowChosen();

    void chooseInterview(int index);
    void enterNewMode();
    void openStructureList();
    void showPercentages(int interviewPercent, int writtenPercent);

    QRadioButton* existingInterviewOption_;
    QRadioButton* newInterviewOption_;
    QComboBox* interviewChooser_;
    QLineEdit* newInterviewName_;
    QSpinBox* interviewPercent_;
    QSpinBox* writtenPercent_;
    QPushButton* addInterviewButton_;
    QPushButton* deleteInterviewButton_;
    QPushButton* modifyInterviewButton_;  // 修改面试
    QPushButton* convertDatabaseButton_;  // 转换数据库格式
    QGroupBox* structureBox_;
    BalancingBox* balancingBox_;
    JoinBox* joinBox_;
    QSpinBox* itemNumber_;
    QLineEdit* itemName_;
    QSpinBox* itemPercent_;
    QPushButton* saveItemButton_;
    QPushButton* deleteItemButton_;
    QTableWidget* structureGrid_;
    QCheckBox* countdownSwitch_;
    QCheckBox* displaySwitch_;
    QCheckBox* entryServerSwitch_;
    bool editingStructure_ = false;  // the structure-edit busy flag
    bool loading_ = false;
};

}  // namespace kelvor
