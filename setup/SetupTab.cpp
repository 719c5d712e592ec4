#include "setup/SetupTab.h"

#include "store/Database.h"
#include "grid/GridLayoutSection.h"
#include "setup/DatabaseKey.h"
#include "setup/BalancingBox.h"
#include "setup/PublicationBox.h"
#include "setup/SheetKeyBox.h"
#include "setup/DatabasePages.h"
#include "setup/InterviewSetup.h"
#include "results/PanelReportDialog.h"
#include "ui/WorkbenchContext.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvor {

namespace {

QSpinBox* spinBox(QWidget* parent, const QString& name, int low, int high, int value) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(low, high);
    box->setValue(value);
    return box;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// Clears the structure-edit busy flag on every way out.
struct BusyFlag {
    explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyFlag() { flag_ = false; }
    bool& flag_;
};

}  // namespace

SetupTab::SetupTab(WorkbenchContext& context, QWidget* parent) : WorkbenchTab(context, parent) {
    setObjectName(QStringLiteral("TabSheet1"));
    auto* page = new QVBoxLayout(this);

    auto* interviews = new QGroupBox(QStringLiteral("面试名称及成绩百分比"), this);
    interviews->setObjectName(QStringLiteral("GroupBox5"));
    auto* grid = new QGridLayout(interviews);
    radioButton1_ = new QRadioButton(QStringLiteral("选择面试"), interviews);
    radioButton1_->setObjectName(QStringLiteral("RadioButton1"));
    radioButton2_ = new QRadioButton(QStringLiteral("新增面试"), interviews);
    radioButton2_->setObjectName(QStringLiteral("RadioButton2"));
    comboBox1_ = new QComboBox(interviews);
    comboBox1_->setObjectName(QStringLiteral("ComboBox1"));
    edit1_ = new QLineEdit(interviews);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    edit1_->setMaxLength(20);
    edit1_->setPlaceholderText(QStringLiteral("新面试的名称"));
    spinEdit1_ = spinBox(interviews, QStringLiteral("SpinEdit1"), 1, 100, 100);
    spinEdit2_ = spinBox(interviews, QStringLiteral("SpinEdit2"), 0, 100, 0);
    bitBtn1_ = button(interviews, QStringLiteral("BitBtn1"), QStringLiteral("增加面试"));
    bitBtn2_ = button(interviews, QStringLiteral("BitBtn2"), QStringLiteral("删除面试"));
    bitBtn21_ = button(interviews, QStringLiteral("BitBtn21"), QStringLiteral("修改面试"));
    auto* bitBtn22 = button(interviews, QStringLiteral("BitBtn22"), QStringLiteral("修改数据库密码"));
    // The key of a database file; a server's database has its login instead.
    bitBtn22->setVisible(!context_.db.isServer());
    auto* bitBtn24 = button(interviews, QStringLiteral("BitBtn24"), QStringLiteral("评委评分分析"));
    // Offered only for a file of the older format (1 KB pages).
    bitBtn25_ = button(interviews, QStringLiteral("BitBtn25"), QStringLiteral("转换数据库格式"));
    bitBtn25_->setToolTip(QStringLiteral("把早期版本建立的数据库文件转换为新的格式，保存和读取更快；转换前先备份。"));
    bitBtn25_->setVisible(!context_.db.isServer() && filePageSize(context_.db.path()) == kSmallPageSize);
    grid->addWidget(radioButton1_, 0, 0);
    grid->addWidget(comboBox1_, 0, 1);
    grid->addWidget(captionFor(spinEdit1_, QStringLiteral("面试百分比：")), 0, 2);
    grid->addWidget(spinEdit1_, 0, 3);
    grid->addWidget(bitBtn1_, 0, 4);
    grid->addWidget(radioButton2_, 1, 0);
    grid->addWidget(edit1_, 1, 1);
    grid->addWidget(captionFor(spinEdit2_, QStringLiteral("笔试百分比：")), 1, 2);
    grid->addWidget(spinEdit2_, 1, 3);
    grid->addWidget(bitBtn2_, 1, 4);
    grid->addWidget(bitBtn21_, 0, 5);
    grid->addWidget(bitBtn22, 1, 5);
    grid->addWidget(bitBtn24, 0, 6);
    grid->addWidget(bitBtn25_, 1, 6);
    grid->setColumnStretch(1, 1);
    page->addWidget(interviews);

    groupBox1_ = new QGroupBox(QStringLiteral("结构化面试的结构及分数百分比"), this);
    groupBox1_->setObjectName(QStringLiteral("GroupBox1"));
    auto* structure = new QHBoxLayout(groupBox1_);
    auto* boxes = new QWidget(groupBox1_);
    boxes->setFixedWidth(310);
    auto* form = new QGridLayout(boxes);
    form->setContentsMargins(0, 0, 0, 0);
    spinEdit4_ = spinBox(boxes, QStringLiteral("SpinEdit4"), 1, 100, 1);
    edit2_ = new QLineEdit(boxes);
    edit2_->setObjectName(QStringLiteral("Edit2"));
    edit2_->setMaxLength(50);
    spinEdit5_ = spinBox(boxes, QStringLiteral("SpinEdit5"), 1, 100, 100);
    bitBtn4_ = button(boxes, QStringLiteral("BitBtn4"), QStringLiteral("增加修改"));
    bitBtn5_ = button(boxes, QStringLiteral("BitBtn5"), QStringLiteral("删除结构"));
    form->addWidget(captionFor(spinEdit4_, QStringLiteral("序号：")), 0, 0);
    form->addWidget(spinEdit4_, 0, 1);
    form->addWidget(captionFor(edit2_, QStringLiteral("显示名称：")), 1, 0);
    form->addWidget(edit2_, 1, 1);
    form->addWidget(captionFor(spinEdit5_, QStringLiteral("占分比(%)：")), 2, 0);
    form->addWidget(spinEdit5_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bitBtn4_);
    buttons->addWidget(bitBtn5_);
    form->addLayout(buttons, 3, 0, 1, 2);
    form->setRowStretch(4, 1);
    balancingBox_ = new BalancingBox(context_, boxes);
    form->addWidget(balancingBox_, 5, 0, 1, 2);
    structure->addWidget(boxes);
    dbGrid1_ = new QTableWidget(0, 3, groupBox1_);
    dbGrid1_->setObjectName(QStringLiteral("DBGrid1"));
    dbGrid1_->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("显示名称"), QStringLiteral("占分比(%)")});
    dbGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbGrid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbGrid1_->setSelectionMode(QAbstractItemView::SingleSelection);
    dbGrid1_->verticalHeader()->hide();
    dbGrid1_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    structure->addWidget(dbGrid1_, 1);
    page->addWidget(groupBox1_, 1);

    auto* remote = new QGroupBox(QStringLiteral("面试远程操作设定"), this);
    remote->setObjectName(QStringLiteral("GroupBox3"));
    auto* switches = new QVBoxLayout(remote);
    checkBox1_ = new QCheckBox(QStringLiteral("同步显示倒计时到显示倒计时程序"), remote);
    checkBox1_->setObjectName(QStringLiteral("CheckBox1"));
    checkBox2_ = new QCheckBox(QStringLiteral("同步显示成绩数据到成绩显示程序"), remote);
    checkBox2_->setObjectName(QStringLiteral("CheckBox2"));
    checkBox3_ = new QCheckBox(QStringLiteral("允许录入客户端远程录入面试成绩"), remote);
    checkBox3_->setObjectName(QStringLiteral("CheckBox3"));
    for (QCheckBox* box : {checkBox1_, checkBox2_, checkBox3_}) switches->addWidget(box);
    // The links, the sheets' signing key and the publication side by side.
    auto* lastRow = new QHBoxLayout;
    lastRow->addWidget(remote, 1);
    lastRow->addWidget(new SheetKeyBox(context_.db, context_.sheetSigningSeed, this), 1);
    lastRow->addWidget(new PublicationBox(context_.db, context_.clock, context_.programFolder, this), 1);
    page->addLayout(lastRow);

    connect(radioButton1_, &QRadioButton::clicked, this, &SetupTab::RadioButton1Click);
    connect(radioButton2_, &QRadioButton::clicked, this, &SetupTab::RadioButton2Click);
    connect(comboBox1_, &QComboBox::currentIndexChanged, this, &SetupTab::ComboBox1Change);
    connect(bitBtn1_, &QPushButton::clicked, this, &SetupTab::BitBtn1Click);
    connect(edit1_, &QLineEdit::returnPressed, this, &SetupTab::BitBtn1Click);
    connect(bitBtn2_, &QPushButton::clicked, this, &SetupTab::BitBtn2Click);
    connect(bitBtn21_, &QPushButton::clicked, this, &SetupTab::ModifyInterview);
    connect(bitBtn22, &QPushButton::clicked, this, &SetupTab::ChangeDatabaseKey);
    connect(bitBtn25_, &QPushButton::clicked, this, &SetupTab::ConvertDatabasePages);
    connect(bitBtn24, &QPushButton::clicked, this, [this] {
        OpenPanelReport(context_.db, context_.currentCode, context_.currentInterview().name,
                        QDir(context_.programFolder).filePath(kGridIniFileName), this);
    });
    connect(bitBtn4_, &QPushButton::clicked, this, &SetupTab::BitBtn4Click);
    connect(edit2_, &QLineEdit::returnPressed, this, &SetupTab::BitBtn4Click);
    connect(bitBtn5_, &QPushButton::clicked, this, &SetupTab::BitBtn5Click);
    connect(spinEdit4_, &QSpinBox::valueChanged, this, &SetupTab::SpinEdit4Change);
    connect(dbGrid1_, &QTableWidget::currentCellChanged, this, &SetupTab::DataPage1AfterScroll);
    enterNewMode();
}

void SetupTab::LoadInterviewList() {
    loading_ = true;
    try {
        context_.interviews = loadInterviews(context_.db);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        context_.interviews.clear();
    }
    comboBox1_->clear();
    for (const InterviewInfo& info : context_.interviews) comboBox1_->addItem(info.name);
    loading_ = false;
    if (context_.interviews.isEmpty()) {
        context_.currentCode.clear();
        enterNewMode();
        openStructureList();
    } else {
        comboBox1_->setCurrentIndex(0);
        radioButton1_->setChecked(true);
        RadioButton1Click();
    }
    Q_EMIT interviewChanged();
}

void SetupTab::appendInterview(const InterviewInfo& info) {
    context_.interviews.push_back(info);
    const QSignalBlocker block(comboBox1_);
    comboBox1_->addItem(info.name);
}

void SetupTab::showPercentages(int interviewPercent, int writtenPercent) {
    spinEdit1_->setValue(interviewPercent);
    spinEdit2_->setValue(writtenPercent);
}

void SetupTab::enterNewMode() {
    context_.chooseMode = false;
    radioButton2_->setChecked(true);
    comboBox1_->setEnabled(false);
    edit1_->setEnabled(true);
    bitBtn1_->setEnabled(true);
    spinEdit1_->setEnabled(true);
    spinEdit2_->setEnabled(true);
    bitBtn2_->setEnabled(false);
    bitBtn21_->setEnabled(false);
    showPercentages(100, 0);
}

void SetupTab::RadioButton1Click() {
    if (context_.interviews.isEmpty()) {
        enterNewMode();
        edit1_->setFocus();
        return;
    }
    context_.chooseMode = true;
    radioButton1_->setChecked(true);
    bitBtn1_->setEnabled(false);
    edit1_->setEnabled(false);
    bitBtn2_->setEnabled(true);
    bitBtn21_->setEnabled(true);
    comboBox1_->setEnabled(true);
    spinEdit1_->setEnabled(false);
    spinEdit2_->setEnabled(false);
    chooseInterview(std::max(0, comboBox1_->currentIndex()));
}

void SetupTab::RadioButton2Click() {
    enterNewMode();
    edit1_->setFocus();
}

void SetupTab::ComboBox1Change(int index) {
    if (loading_ || !context_.chooseMode || index < 0) return;
    chooseInterview(index);
}

void SetupTab::chooseInterview(int index) {
    if (index < 0 || index >= context_.interviews.size()) return;
    const InterviewInfo& info = context_.interviews[index];
    context_.currentCode = info.code;
    showPercentages(info.interviewPercent, info.writtenPercent);
    openStructureList();
    Q_EMIT interviewChanged();
}

namespace {

// Interview and written percentages that do not make 100 are asked about.
bool percentagesAccepted(QWidget* parent, int interviewPercent, int writtenPercent) {
    const int total = interviewPercent + writtenPercent;
    return total == 100 || total == 0 ||
           Prompt::question(parent, QStringLiteral("面试百分比与笔试百分比之和为%1%，不是100%。是否仍然保存？").arg(total));
}

}  // namespace

void SetupTab::BitBtn1Click() {
    const QString name = edit1_->text().trimmed();
    if (name.isEmpty()) return;
    const int interviewPercent = spinEdit1_->value();
    const int writtenPercent = spinEdit2_->value();
    if (!percentagesAccepted(this, interviewPercent, writtenPercent)) return;
    QString code;
    try {
        code = addInterview(context_.db, context_.clock, name, interviewPercent, writtenPercent);
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("新增时错误："), e);
        if (interviewPercent + writtenPercent == 0)
            spinEdit1_->setFocus();
        else
            edit1_->setFocus();
        return;
    }
    context_.interviews.push_back({code, name, interviewPercent, writtenPercent});
    loading_ = true;
    comboBox1_->addItem(name);
    comboBox1_->setCurrentIndex(comboBox1_->count() - 1);
    loading_ = false;
    edit1_->clear();
    RadioButton1Click();
}

void SetupTab::BitBtn2Click() {
    const int index = comboBox1_->currentIndex();
    if (index < 0 || index >= context_.interviews.size()) return;
    const InterviewInfo info = context_.interviews[index];
    if (!Prompt::question(this, QStringLiteral("是否删除面试为：") + info.name +
                                    QStringLiteral("的所有数据？一旦删除不能恢复，是则删除！")))
        return;
    try {
        deleteInterview(context_.db, info.code, changeHere(QStringLiteral("删除面试")));
    } catch (const DbError& e) {
        Prompt::error(this, QStringLiteral("删除时错误：") + e.message());
        return;
    }
    context_.interviews.removeAt(index);
    loading_ = true;
    comboBox1_->removeItem(index);
    loading_ = false;
    GridLayoutSection(context_.programFolder, true, judgeLayoutSection(info.code));
    GridLayoutSection(context_.programFolder, true, structureLayoutSection(info.code));
    context_.currentCode.clear();
    if (!context_.interviews.isEmpty()) {
        const int next = std::min(index, int(context_.interviews.size()) - 1);
        loading_ = true;
        comboBox1_->setCurrentIndex(next);
        loading_ = false;
        chooseInterview(next);
    } else {
        comboBox1_->setCurrentIndex(-1);
        enterNewMode();
        edit1_->setFocus();
        openStructureList();
        Q_EMIT interviewChanged();
    }
}

// "修改面试": the chosen interview's name and percentages, corrected in a
// small form; every marked candidate is tallied again with them.
void SetupTab::ModifyInterview() {
    const int index = comboBox1_->currentIndex();
    if (index < 0 || index >= context_.interviews.size()) return;
    InterviewInfo info = context_.interviews[index];
    QDialog form(this);
    form.setObjectName(QStringLiteral("TFormInterview"));
    form.setWindowTitle(QStringLiteral("修改面试"));
    FormLayout layout(&form);
    QLineEdit* name = layout.addLineEdit(QStringLiteral("EditInterviewName"), QStringLiteral("面试名称："));
    name->setMaxLength(20);
    name->setText(info.name);
    QSpinBox* interviewPercent =
        layout.addSpinBox(QStringLiteral("SpinInterviewPercent"), QStringLiteral("面试百分比："), 0, 100, info.interviewPercent);
    QSpinBox* writtenPercent =
        layout.addSpinBox(QStringLiteral("SpinWrittenPercent"), QStringLiteral("笔试百分比："), 0, 100, info.writtenPercent);
    layout.addOkCancel();
    if (Prompt::exec(&form) != QDialog::Accepted) return;
    const QString newName = name->text().trimmed();
    const int ip = interviewPercent->value();
    const int wp = writtenPercent->value();
    if (!percentagesAccepted(this, ip, wp)) return;
    const bool retally = ip != info.interviewPercent || wp != info.writtenPercent;
    if (retally && !Prompt::question(this, QStringLiteral("修改百分比后，将按新的百分比重新统计该面试所有已评分考生的成绩和排名"
                                                          "（每个考生的变化记入修改记录）。是否继续？")))
        return;
    try {
        modifyInterview(context_.db, info.code, newName, ip, wp, changeHere(QStringLiteral("修改面试")));
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("修改时错误："), e);
        return;
    }
    info = {info.code, newName, ip, wp};
    context_.interviews[index] = info;
    {
        const QSignalBlocker block(comboBox1_);
        comboBox1_->setItemText(index, newName);
    }
    showPercentages(ip, wp);
    Q_EMIT interviewChanged();
}

// "修改数据库密码": the login password, then the new key twice.
void SetupTab::ChangeDatabaseKey() {
    QDialog form(this);
    form.setObjectName(QStringLiteral("TFormDatabaseKey"));
    form.setWindowTitle(QStringLiteral("修改数据库密码"));
    FormLayout layout(&form);
    QLineEdit* login = layout.addLineEdit(QStringLiteral("EditLogin"), QStringLiteral("登录密码："));
    QLineEdit* key = layout.addLineEdit(QStringLiteral("EditKey"), QStringLiteral("新的数据库密码："));
    QLineEdit* again = layout.addLineEdit(QStringLiteral("EditKeyAgain"), QStringLiteral("确认数据库密码："));
    for (QLineEdit* edit : {login, key, again}) edit->setEchoMode(QLineEdit::Password);
    layout.addOkCancel();
    if (Prompt::exec(&form) != QDialog::Accepted) return;
    if (key->text() != again->text()) {
        Prompt::warning(this, QStringLiteral("两次输入的数据库密码不一致，请重新输入！"));
        return;
    }
    QString backup;
    try {
        backup = changeDatabaseKey(context_.db, context_.programFolder, context_.clock, context_.archivePassword,
                                   login->text(), context_.databaseKey, key->text());
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("修改时错误："), e);
        return;
    }
    context_.databaseKey = key->text();
    Q_EMIT databaseKeyChanged();
    Prompt::information(this, QStringLiteral("数据库密码已经修改，并写入Kelvor.ini；修改前的数据库备份在") +
                                  QDir::toNativeSeparators(backup) +
                                  QStringLiteral("。请把新的Kelvor.ini和Data.mdb拷贝到各录分客户端的目录。"));
}

// "转换数据库格式": after a question, the file is backed up and rewritten
// with 4 KB pages under the same key.
void SetupTab::ConvertDatabasePages() {
    if (!Prompt::question(this, QStringLiteral("把数据库文件转换为新的格式（保存和读取更快）。转换前先把Data.mdb备份到备份数据目录，"
                                               "转换期间请不要保存成绩。是否继续？")))
        return;
    Q_EMIT databaseFileReplacing();
    QString backup;
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        struct Restore {
            ~Restore() { QGuiApplication::restoreOverrideCursor(); }
        } restore;
        try {
            backup = convertDatabasePages(context_.db, context_.programFolder, context_.clock, context_.archivePassword,
                                          context_.databaseKey);
        } catch (const DbError& e) {
            showDbError(this, QStringLiteral("转换时错误："), e);
            return;
        }
    }
    bitBtn25_->setVisible(false);
    Prompt::information(this, QStringLiteral("数据库文件已经转换为新的格式；转换前的数据库备份在") +
                                  QDir::toNativeSeparators(backup) +
                                  QStringLiteral("。各录分客户端的Data.mdb不必更换，也可以拷贝新的Data.mdb。"));
}

void SetupTab::openStructureList() {
    balancingBox_->showInterview();
    QVector<StructureItem> items;
    if (!context_.currentCode.isEmpty()) {
        try {
            items = loadStructureItems(context_.db, context_.currentCode);
        } catch (const DbError& e) {
            Prompt::error(this, e.message());
        }
    }
    groupBox1_->setEnabled(!context_.currentCode.isEmpty());
    {
        const QSignalBlocker block(dbGrid1_);
        dbGrid1_->setRowCount(int(items.size()));
        for (int r = 0; r < items.size(); ++r) {
            const QStringList cells{QString::number(items[r].number), items[r].name, QString::number(items[r].weight)};
            for (int c = 0; c < 3; ++c) {
                auto* cell = new QTableWidgetItem(cells[c]);
                if (c != 1) cell->setTextAlignment(Qt::AlignCenter);
                dbGrid1_->setItem(r, c, cell);
            }
        }
        if (!items.isEmpty()) dbGrid1_->setCurrentCell(0, 0);
    }
    DataPage1AfterScroll();
}

void SetupTab::DataPage1AfterScroll() {
    if (editingStructure_) return;
    const int row = dbGrid1_->currentRow();
    const QSignalBlocker block(spinEdit4_);
    if (dbGrid1_->rowCount() == 0 || row < 0) {
        bitBtn5_->setEnabled(false);
        spinEdit4_->setValue(1);
        spinEdit5_->setValue(100);
        edit2_->clear();
        return;
    }
    bitBtn5_->setEnabled(true);
    spinEdit4_->setValue(dbGrid1_->item(row, 0)->text().toInt());
    edit2_->setText(dbGrid1_->item(row, 1)->text());
    spinEdit5_->setValue(dbGrid1_->item(row, 2)->text().toInt());
}

void SetupTab::SpinEdit4Change(int number) {
    for (int r = 0; r < dbGrid1_->rowCount(); ++r)
        if (dbGrid1_->item(r, 0)->text().toInt() == number) {
            dbGrid1_->setCurrentCell(r, 0);
            return;
        }
}

void SetupTab::BitBtn4Click() {
    const int number = spinEdit4_->value();
    {
        BusyFlag busy(editingStructure_);
        try {
            saveStructureItem(context_.db, context_.currentCode, number, edit2_->text().trimmed(), spinEdit5_->value(),
                              [this](int total) {
                                  return Prompt::question(
                                      this, QStringLiteral("各结构要素的占分比之和将为%1%，超过100%。是否仍然保存？").arg(total));
                              });
        } catch (const DbError& e) {
            showDbError(this, QString(), e);
            return;
        }
        GridLayoutSection(context_.programFolder, true, structureLayoutSection(context_.currentCode));
    }
    openStructureList();
    SpinEdit4Change(number);
}

void SetupTab::BitBtn5Click() {
    const int row = dbGrid1_->currentRow();
    if (row < 0) return;
    try {
        checkStructureItemDeletable(context_.db, context_.currentCode);
    } catch (const DbError& e) {
        showDbError(this, QString(), e);
        return;
    }
    if (!Prompt::question(this, QStringLiteral("是否删除面试结构“%1”？").arg(dbGrid1_->item(row, 1)->text()))) return;
    try {
        deleteStructureItem(context_.db, context_.currentCode, dbGrid1_->item(row, 0)->text().toInt());
    } catch (const DbError& e) {
        showDbError(this, QString(), e);
        return;
    }
    openStructureList();
}

}  // namespace kelvor
