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

// "设定面试结构": add, choose and delete interviews; edit the chosen
// interview's structure items; the three remote-operation switches.
class SetupTab : public WorkbenchTab {
    Q_OBJECT
public:
    SetupTab(WorkbenchContext& context, QWidget* parent);

    void LoadInterviewList();
    // Adds an interview that arrived by import to the chooser.
    void appendInterview(const InterviewInfo& info);

    QCheckBox* countdownSwitch() const { return checkBox1_; }
    QCheckBox* displaySwitch() const { return checkBox2_; }
    QCheckBox* entryServerSwitch() const { return checkBox3_; }

Q_SIGNALS:
    // The database was re-encrypted under a new key: further connections use it.
    void databaseKeyChanged();
    // The database file is about to be replaced: other connections close it
    // (and open the new one when next needed).
    void databaseFileReplacing();
    // The chosen interview changed (or none is chosen any more).
    void interviewChanged();

private:
    void RadioButton1Click();  // 选择面试
    void RadioButton2Click();  // 新增面试
    void ComboBox1Change(int index);
    void BitBtn1Click();  // 增加面试
    void BitBtn2Click();  // 删除面试
    void ModifyInterview();  // 修改面试
    void ChangeDatabaseKey();  // 修改数据库密码
    void ConvertDatabasePages();  // 转换数据库格式
    void BitBtn4Click();  // 增加修改
    void BitBtn5Click();  // 删除结构
    void SpinEdit4Change(int number);
    void DataPage1AfterScroll();

    void chooseInterview(int index);
    void enterNewMode();
    void openStructureList();
    void showPercentages(int interviewPercent, int writtenPercent);

    QRadioButton* radioButton1_;
    QRadioButton* radioButton2_;
    QComboBox* comboBox1_;
    QLineEdit* edit1_;
    QSpinBox* spinEdit1_;
    QSpinBox* spinEdit2_;
    QPushButton* bitBtn1_;
    QPushButton* bitBtn2_;
    QPushButton* bitBtn21_;  // 修改面试
    QPushButton* bitBtn25_;  // 转换数据库格式
    QGroupBox* groupBox1_;
    BalancingBox* balancingBox_;
    QSpinBox* spinEdit4_;
    QLineEdit* edit2_;
    QSpinBox* spinEdit5_;
    QPushButton* bitBtn4_;
    QPushButton* bitBtn5_;
    QTableWidget* dbGrid1_;
    QCheckBox* checkBox1_;
    QCheckBox* checkBox2_;
    QCheckBox* checkBox3_;
    bool editingStructure_ = false;  // the structure-edit busy flag
    bool loading_ = false;
};

}  // namespace kelvor
