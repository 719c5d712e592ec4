/*
 * Runs the tab where interviews are added, chosen, modified and deleted, along with the chosen
 * one's structure items and the key and page format of the database file. context_.interviews and
 * the rows of interviewChooser_ run in step, so an index into one serves for the other. A choice
 * goes through chooseInterview, which sets context_.currentCode, fills the percentages, reloads
 * the structure grid and emits interviewChanged. Edits write to the database first, and the lists
 * on screen follow once no DbError was thrown. loading_ and editingStructure_ hold back slots that
 * would react to changes made by the code itself.
 */
#include "setup/SetupTab.h"

#include "store/Database.h"
#include "grid/GridLayoutSection.h"
#include "setup/DatabaseKey.h"
#include "setup/BalancingBox.h"
#include "setup/JoinBox.h"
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

// The range has to be set before the value: a new QSpinBox accepts 0 to 99, so a starting value of
// 100 set first would be cut to 99.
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
    // The destructor writes false instead of the earlier value, so two of these on one flag must
    // not be nested: the inner one would clear it while the outer one is still at work.
    explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyFlag() { flag_ = false; }
    bool& flag_;
};

}  // namespace

// Creates and connects the widgets and leaves the tab in new-interview mode with an empty chooser.
// The interviews are read later, by LoadInterviewList.
SetupTab::SetupTab(WorkbenchContext& context, QWidget* parent) : WorkbenchTab(context, parent) {
    setObjectName(QStringLiteral("setupTab"));
    auto* page = new QVBoxLayout(this);

    auto* interviews = new QGroupBox(QStringLiteral("面试名称及成绩百分比"), this);
    interviews->setObjectName(QStringLiteral("interviewsBox"));
    auto* grid = new QGridLayout(interviews);
    existingInterviewOption_ = new QRadioButton(QStringLiteral("选择面试"), interviews);
    existingInterviewOption_->setObjectName(QStringLiteral("existingInterviewOption"));
    newInterviewOption_ = new QRadioButton(QStringLiteral("新增面试"), interviews);
    newInterviewOption_->setObjectName(QStringLiteral("newInterviewOption"));
    interviewChooser_ = new QComboBox(interviews);
    interviewChooser_->setObjectName(QStringLiteral("interviewChooser"));
    newInterviewName_ = new QLineEdit(interviews);
    newInterviewName_->setObjectName(QStringLiteral("newInterviewName"));
    newInterviewName_->setMaxLength(20);
    newInterviewName_->setPlaceholderText(QStringLiteral("新面试的名称"));
    interviewPercent_ = spinBox(interviews, QStringLiteral("interviewPercent"), 1, 100, 100);
    writtenPercent_ = spinBox(interviews, QStringLiteral("writtenPercent"), 0, 100, 0);
    addInterviewButton_ = button(interviews, QStringLiteral("addInterviewButton"), QStringLiteral("增加面试"));
    deleteInterviewButton_ = button(interviews, QStringLiteral("deleteInterviewButton"), QStringLiteral("删除面试"));
    modifyInterviewButton_ = button(interviews, QStringLiteral("modifyInterviewButton"), QStringLiteral("修改面试"));
    auto* changeKeyButton = button(interviews, QStringLiteral("changeDatabaseKeyButton"), QStringLiteral("修改数据库密码"));
    // The key of a database file; a server's database has its login instead.
    changeKeyButton->setVisible(!context_.db.isServer());
    auto* panelReportButton = button(interviews, QStringLiteral("panelReportButton"), QStringLiteral("评委评分分析"));
    // Offered only for a file of the older format (1 KB pages).
    convertDatabaseButton_ = button(interviews, QStringLiteral("convertDatabaseButton"), QStringLiteral("转换数据库格式"));
    convertDatabaseButton_->setToolTip(QStringLiteral("把早期版本建立的数据库文件转换为新的格式，保存和读取更快；转换前先备份。"));
    // The server test comes first, so that filePageSize is asked about a path only when the
    // database is a file.
    convertDatabaseButton_->setVisible(!context_.db.isServer() && filePageSize(context_.db.path()) == kSmallPageSize);
    grid->addWidget(existingInterviewOption_, 0, 0);
    grid->addWidget(interviewChooser_, 0, 1);
    grid->addWidget(captionFor(interviewPercent_, QStringLiteral("面试百分比：")), 0, 2);
    grid->addWidget(interviewPercent_, 0, 3);
    grid->addWidget(addInterviewButton_, 0, 4);
    grid->addWidget(newInterviewOption_, 1, 0);
    grid->addWidget(newInterviewName_, 1, 1);
    grid->addWidget(captionFor(writtenPercent_, QStringLiteral("笔试百分比：")), 1, 2);
    grid->addWidget(writtenPercent_, 1, 3);
    grid->addWidget(deleteInterviewButton_, 1, 4);
    grid->addWidget(modifyInterviewButton_, 0, 5);
    grid->addWidget(changeKeyButton, 1, 5);
    grid->addWidget(panelReportButton, 0, 6);
    grid->addWidget(convertDatabaseButton_, 1, 6);
    grid->setColumnStretch(1, 1);
    page->addWidget(interviews);

    structureBox_ = new QGroupBox(QStringLiteral("结构化面试的结构及分数百分比"), this);
    structureBox_->setObjectName(QStringLiteral("structureBox"));
    auto* structure = new QHBoxLayout(structureBox_);
    auto* boxes = new QWidget(structureBox_);
    boxes->setFixedWidth(310);
    auto* form = new QGridLayout(boxes);
    form->setContentsMargins(0, 0, 0, 0);
    itemNumber_ = spinBox(boxes, QStringLiteral("itemNumber"), 1, 100, 1);
    itemName_ = new QLineEdit(boxes);
    itemName_->setObjectName(QStringLiteral("itemName"));
    itemName_->setMaxLength(50);
    itemPercent_ = spinBox(boxes, QStringLiteral("itemPercent"), 1, 100, 100);
    saveItemButton_ = button(boxes, QStringLiteral("saveItemButton"), QStringLiteral("增加修改"));
    deleteItemButton_ = button(boxes, QStringLiteral("deleteItemButton"), QStringLiteral("删除结构"));
    form->addWidget(captionFor(itemNumber_, QStringLiteral("序号：")), 0, 0);
    form->addWidget(itemNumber_, 0, 1);
    form->addWidget(captionFor(itemName_, QStringLiteral("显示名称：")), 1, 0);
    form->addWidget(itemName_, 1, 1);
    form->addWidget(captionFor(itemPercent_, QStringLiteral("占分比(%)：")), 2, 0);
    form->addWidget(itemPercent_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveItemButton_);
    buttons->addWidget(deleteItemButton_);
    form->addLayout(buttons, 3, 0, 1, 2);
    form->setRowStretch(4, 1);
    balancingBox_ = new BalancingBox(context_, boxes);
    form->addWidget(balancingBox_, 5, 0, 1, 2);
    structure->addWidget(boxes);
    structureGrid_ = new QTableWidget(0, 3, structureBox_);
    structureGrid_->setObjectName(QStringLiteral("structureGrid"));
    structureGrid_->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("显示名称"), QStringLiteral("占分比(%)")});
    // Cells can't be edited in place: structureRowChosen parses their text back into the entry
    // boxes, and changes go through saveTypedItem to the database and return by a reload.
    structureGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    structureGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    structureGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    structureGrid_->verticalHeader()->hide();
    structureGrid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    structure->addWidget(structureGrid_, 1);
    page->addWidget(structureBox_, 1);

    auto* remote = new QGroupBox(QStringLiteral("面试远程操作设定"), this);
    remote->setObjectName(QStringLiteral("remoteBox"));
    auto* switches = new QVBoxLayout(remote);
    countdownSwitch_ = new QCheckBox(QStringLiteral("同步显示倒计时到显示倒计时程序"), remote);
    countdownSwitch_->setObjectName(QStringLiteral("countdownSwitch"));
    displaySwitch_ = new QCheckBox(QStringLiteral("同步显示成绩数据到成绩显示程序"), remote);
    displaySwitch_->setObjectName(QStringLiteral("displaySwitch"));
    entryServerSwitch_ = new QCheckBox(QStringLiteral("允许录入客户端远程录入面试成绩"), remote);
    entryServerSwitch_->setObjectName(QStringLiteral("entryServerSwitch"));
    for (QCheckBox* box : {countdownSwitch_, displaySwitch_, entryServerSwitch_}) switches->addWidget(box);
    // The links, the sheets' signing key and the publication side by side.
    auto* lastRow = new QHBoxLayout;
    auto* remoteColumn = new QVBoxLayout;
    remoteColumn->addWidget(remote);
    joinBox_ = new JoinBox(context_, this);
    remoteColumn->addWidget(joinBox_, 1);
    lastRow->addLayout(remoteColumn, 3);
    lastRow->addWidget(new SheetKeyBox(context_.db, context_.sheetSigningSeed, this), 2);
    lastRow->addWidget(new PublicationBox(context_.db, context_.clock, context_.programFolder, this), 2);
    page->addLayout(lastRow);

    // The options use clicked, which setChecked does not emit, so enterNewMode and
    // existingInterviewChosen can tick an option without running these slots again. The chooser's
    // currentIndexChanged also fires for changes made by code, so interviewChosen has to filter
    // them with loading_ and chooseMode.
    connect(existingInterviewOption_, &QRadioButton::clicked, this, &SetupTab::existingInterviewChosen);
    connect(newInterviewOption_, &QRadioButton::clicked, this, &SetupTab::newInterviewChosen);
    connect(interviewChooser_, &QComboBox::currentIndexChanged, this, &SetupTab::interviewChosen);
    connect(addInterviewButton_, &QPushButton::clicked, this, &SetupTab::addTypedInterview);
    connect(newInterviewName_, &QLineEdit::returnPressed, this, &SetupTab::addTypedInterview);
    connect(deleteInterviewButton_, &QPushButton::clicked, this, &SetupTab::deleteChosenInterview);
    connect(modifyInterviewButton_, &QPushButton::clicked, this, &SetupTab::ModifyInterview);
    connect(changeKeyButton, &QPushButton::clicked, this, &SetupTab::ChangeDatabaseKey);
    connect(convertDatabaseButton_, &QPushButton::clicked, this, &SetupTab::ConvertDatabasePages);
    connect(panelReportButton, &QPushButton::clicked, this, [this] {
        OpenPanelReport(context_.db, context_.currentCode, context_.currentInterview().name,
                        QDir(context_.programFolder).filePath(kGridIniFileName), this);
    });
    connect(saveItemButton_, &QPushButton::clicked, this, &SetupTab::saveTypedItem);
    connect(itemName_, &QLineEdit::returnPressed, this, &SetupTab::saveTypedItem);
    connect(deleteItemButton_, &QPushButton::clicked, this, &SetupTab::deleteChosenItem);
    connect(itemNumber_, &QSpinBox::valueChanged, this, &SetupTab::itemNumberChanged);
    connect(structureGrid_, &QTableWidget::currentCellChanged, this, &SetupTab::structureRowChosen);
    enterNewMode();
}

// Reloads the list from the database and makes the first interview the chosen one. With no
// interviews, or after a failed load, which is shown and then treated as an empty list, the tab
// falls back to new-interview mode with no current code and a disabled structure box.
void SetupTab::LoadInterviewList() {
    // Clearing and refilling the combo box moves its current index, and the first item added
    // becomes current by itself. Without loading_, interviewChosen could act on these steps while
    // the chooser is only partly filled.
    loading_ = true;
    try {
        context_.interviews = loadInterviews(context_.db);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        context_.interviews.clear();
    }
    interviewChooser_->clear();
    for (const InterviewInfo& info : context_.interviews) interviewChooser_->addItem(info.name);
    loading_ = false;
    if (context_.interviews.isEmpty()) {
        context_.currentCode.clear();
        enterNewMode();
        openStructureList();
    } else {
        interviewChooser_->setCurrentIndex(0);
        existingInterviewOption_->setChecked(true);
        // Called directly, because index 0 is already current after the refill and setChecked
        // emits no click, so neither line above starts the choice.
        existingInterviewChosen();
    }
    // The empty branch above emits nothing itself, so this is how listeners learn that no
    // interview is chosen.
    Q_EMIT interviewChanged();
}

// The new entry goes to the end of both lists, which keeps their indexes equal; currentCode and
// the mode are not touched.
void SetupTab::appendInterview(const InterviewInfo& info) {
    context_.interviews.push_back(info);
    // Adding to an empty combo box makes the new item current, and the blocker keeps
    // interviewChosen from taking that as a choice.
    const QSignalBlocker block(interviewChooser_);
    interviewChooser_->addItem(info.name);
}

void SetupTab::showPercentages(int interviewPercent, int writtenPercent) {
    interviewPercent_->setValue(interviewPercent);
    writtenPercent_->setValue(writtenPercent);
}

// currentCode is left alone: when the user merely clicks the new-interview option, the structure
// grid goes on showing and editing the interview chosen before. LoadInterviewList and
// deleteChosenInterview clear the code themselves when no interview is left.
void SetupTab::enterNewMode() {
    context_.chooseMode = false;
    newInterviewOption_->setChecked(true);
    interviewChooser_->setEnabled(false);
    newInterviewName_->setEnabled(true);
    addInterviewButton_->setEnabled(true);
    interviewPercent_->setEnabled(true);
    writtenPercent_->setEnabled(true);
    deleteInterviewButton_->setEnabled(false);
    modifyInterviewButton_->setEnabled(false);
    showPercentages(100, 0);
}

void SetupTab::existingInterviewChosen() {
    if (context_.interviews.isEmpty()) {
        enterNewMode();
        newInterviewName_->setFocus();
        return;
    }
    context_.chooseMode = true;
    existingInterviewOption_->setChecked(true);
    addInterviewButton_->setEnabled(false);
    newInterviewName_->setEnabled(false);
    deleteInterviewButton_->setEnabled(true);
    modifyInterviewButton_->setEnabled(true);
    interviewChooser_->setEnabled(true);
    // In this mode the percentages only show the stored values; they are changed through
    // ModifyInterview.
    interviewPercent_->setEnabled(false);
    writtenPercent_->setEnabled(false);
    // A combo box without a current item reports -1, which becomes row 0 here; the list was found
    // non-empty above, so that row exists.
    chooseInterview(std::max(0, interviewChooser_->currentIndex()));
}

void SetupTab::newInterviewChosen() {
    enterNewMode();
    newInterviewName_->setFocus();
}

void SetupTab::interviewChosen(int index) {
    if (loading_ || !context_.chooseMode || index < 0) return;
    chooseInterview(index);
}

// Makes an interview the current one. currentCode is set before openStructureList, which loads by
// it, and the signal comes last so that listeners find the context and the tab already switched.
// An index outside the list is ignored and the earlier choice stays.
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
    // For example, 60 and 40 make 100 and pass, while 70 and 20 make 90 and bring up the question.
    // A total of 0 passes without one; the form in ModifyInterview, whose boxes start at 0, can
    // produce it, and the database call then gets it as it is.
    const int total = interviewPercent + writtenPercent;
    return total == 100 || total == 0 ||
           Prompt::question(parent, QStringLiteral("面试百分比与笔试百分比之和为%1%，不是100%。是否仍然保存？").arg(total));
}

}  // namespace

// Runs from the button and from Enter in the name box; a name of nothing but spaces is ignored.
// When the database call throws, the list, the chooser and the typed name stay as they were, so
// the user can correct the entry.
void SetupTab::addTypedInterview() {
    const QString name = newInterviewName_->text().trimmed();
    if (name.isEmpty()) return;
    const int interviewPercent = interviewPercent_->value();
    const int writtenPercent = writtenPercent_->value();
    if (!percentagesAccepted(this, interviewPercent, writtenPercent)) return;
    QString code;
    try {
        code = addInterview(context_.db, context_.clock, name, interviewPercent, writtenPercent);
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("新增时错误："), e);
        if (interviewPercent + writtenPercent == 0)
            interviewPercent_->setFocus();
        else
            newInterviewName_->setFocus();
        return;
    }
    // Both lists get the entry at the end. The new row is made current under loading_, so that the
    // choice is made once, by existingInterviewChosen below, which also switches the mode.
    context_.interviews.push_back({code, name, interviewPercent, writtenPercent});
    loading_ = true;
    interviewChooser_->addItem(name);
    interviewChooser_->setCurrentIndex(interviewChooser_->count() - 1);
    loading_ = false;
    newInterviewName_->clear();
    existingInterviewChosen();
}

void SetupTab::deleteChosenInterview() {
    const int index = interviewChooser_->currentIndex();
    if (index < 0 || index >= context_.interviews.size()) return;
    // A copy, because removeAt below destroys the list entry while its code is still needed for
    // the layout sections.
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
    // The list is already one shorter when removeItem moves the chooser's current index, so
    // interviewChosen is held off and the next interview is picked explicitly below.
    context_.interviews.removeAt(index);
    loading_ = true;
    interviewChooser_->removeItem(index);
    loading_ = false;
    GridLayoutSection(context_.programFolder, true, judgeLayoutSection(info.code));
    GridLayoutSection(context_.programFolder, true, structureLayoutSection(info.code));
    context_.currentCode.clear();
    if (!context_.interviews.isEmpty()) {
        // Picks the interview that followed the deleted one, or else the new last one. With three
        // interviews, deleting index 0 gives min(0, 1) = 0, the former second; deleting index 2
        // gives min(2, 1) = 1.
        const int next = std::min(index, int(context_.interviews.size()) - 1);
        loading_ = true;
        interviewChooser_->setCurrentIndex(next);
        loading_ = false;
        chooseInterview(next);
    } else {
        interviewChooser_->setCurrentIndex(-1);
        enterNewMode();
        newInterviewName_->setFocus();
        // With no code left, this empties the grid and disables the structure box. The signal
        // follows here because chooseInterview, which sends it in the other branch, is not called.
        openStructureList();
        Q_EMIT interviewChanged();
    }
}

// "修改面试": the chosen interview's name and percentages, corrected in a
// small form; every marked candidate is tallied again with them.
void SetupTab::ModifyInterview() {
    const int index = interviewChooser_->currentIndex();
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
    // A change of name alone is saved without the second question. Going from 60/40 to 50/50 makes
    // this true, and the user has to confirm the retally first.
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
        // The row keeps its index and only its text changes, so the interview is not chosen again;
        // the signal at the end tells listeners of the new name and percentages.
        const QSignalBlocker block(interviewChooser_);
        interviewChooser_->setItemText(index, newName);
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
    // The fields hide what is typed, so a slip in the new key shows up only by comparing the two
    // entries, and that has to happen before the file is changed.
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
    // The context takes the new key only after the change has succeeded; after an error the old
    // one still stands. It is set before the signal, so that a slot reading the context finds the
    // new key.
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
    // Sent after the user has agreed and before the conversion, so that directly connected slots
    // have run by the time the file is replaced.
    Q_EMIT databaseFileReplacing();
    QString backup;
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // Puts the cursor back however the block is left, by the return after an error or by the
        // normal way, so the closing message appears with the usual cursor.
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
    // Nothing is left to convert now; after an error the button stays for another try.
    convertDatabaseButton_->setVisible(false);
    Prompt::information(this, QStringLiteral("数据库文件已经转换为新的格式；转换前的数据库备份在") +
                                  QDir::toNativeSeparators(backup) +
                                  QStringLiteral("。各录分客户端的Data.mdb不必更换，也可以拷贝新的Data.mdb。"));
}

// Reloads the grid for currentCode and ends with the first row in the entry boxes. The grid is
// emptied both without a current interview and when loading fails, but the structure box is
// disabled only in the first case.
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
    structureBox_->setEnabled(!context_.currentCode.isEmpty());
    {
        // Rows without cells exist while the grid is being filled, and structureRowChosen reads
        // cells without a null test, so the grid's signals are blocked until it is complete.
        const QSignalBlocker block(structureGrid_);
        structureGrid_->setRowCount(int(items.size()));
        for (int r = 0; r < items.size(); ++r) {
            const QStringList cells{QString::number(items[r].number), items[r].name, QString::number(items[r].weight)};
            for (int c = 0; c < 3; ++c) {
                auto* cell = new QTableWidgetItem(cells[c]);
                if (c != 1) cell->setTextAlignment(Qt::AlignCenter);
                structureGrid_->setItem(r, c, cell);
            }
        }
        if (!items.isEmpty()) structureGrid_->setCurrentCell(0, 0);
    }
    // The blocker swallowed the signal for the new current row, so this call fills the boxes; it
    // also resets them when there are no rows.
    structureRowChosen();
}

void SetupTab::structureRowChosen() {
    if (editingStructure_) return;
    const int row = structureGrid_->currentRow();
    // Setting the number would otherwise call itemNumberChanged, which sets the current cell and
    // so could lead back here.
    const QSignalBlocker block(itemNumber_);
    if (structureGrid_->rowCount() == 0 || row < 0) {
        deleteItemButton_->setEnabled(false);
        itemNumber_->setValue(1);
        itemPercent_->setValue(100);
        itemName_->clear();
        return;
    }
    deleteItemButton_->setEnabled(true);
    itemNumber_->setValue(structureGrid_->item(row, 0)->text().toInt());
    itemName_->setText(structureGrid_->item(row, 1)->text());
    itemPercent_->setValue(structureGrid_->item(row, 2)->text().toInt());
}

// Looks the number up in the grid. With items 1, 2 and 3, entering 2 selects the row at index 1,
// and structureRowChosen then loads its name and percentage. Entering 4 finds nothing and changes
// nothing, so the name and percentage in the boxes can be saved under the new number.
void SetupTab::itemNumberChanged(int number) {
    for (int r = 0; r < structureGrid_->rowCount(); ++r)
        if (structureGrid_->item(r, 0)->text().toInt() == number) {
            structureGrid_->setCurrentCell(r, 0);
            return;
        }
}

void SetupTab::saveTypedItem() {
    // Kept in a local, because openStructureList puts the first row's number into the box.
    const int number = itemNumber_->value();
    {
        // Stays set while the question below is open, so the boxes are not overwritten meanwhile.
        // The block ends before the reload, because openStructureList finishes with
        // structureRowChosen, which does nothing while the flag is set.
        BusyFlag busy(editingStructure_);
        try {
            saveStructureItem(context_.db, context_.currentCode, number, itemName_->text().trimmed(), itemPercent_->value(),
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
    // Moves from the first row, where the reload leaves the grid, to the item just saved.
    itemNumberChanged(number);
}

void SetupTab::deleteChosenItem() {
    const int row = structureGrid_->currentRow();
    if (row < 0) return;
    try {
        // Checked before the question, so that the user is not asked to confirm a deletion that is
        // then refused; deleteStructureItem may still throw and is caught separately.
        checkStructureItemDeletable(context_.db, context_.currentCode);
    } catch (const DbError& e) {
        showDbError(this, QString(), e);
        return;
    }
    if (!Prompt::question(this, QStringLiteral("是否删除面试结构“%1”？").arg(structureGrid_->item(row, 1)->text()))) return;
    try {
        // Deletes by the number in the current grid row, not by the one in itemNumber_, which can
        // hold a number that matches no row.
        deleteStructureItem(context_.db, context_.currentCode, structureGrid_->item(row, 0)->text().toInt());
    } catch (const DbError& e) {
        showDbError(this, QString(), e);
        return;
    }
    openStructureList();
}

}  // namespace kelvor
