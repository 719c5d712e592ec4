/*
 * Lets the user change a grid's columns and footer on a working copy of its layout, which reaches
 * the grid only on OK. Row i of the list and column i of the copy describe the same column, so
 * each move changes both. The edit fields show one column at a time: its values are written back
 * before another is shown or moved, and again on OK. Ticks live in the list items until OK
 * collects them. OK then applies the layout, tells the owner, and saves or removes the stored
 * section.
 */
#include "grid/ColumnSettings.h"

#include "grid/DataGrid.h"
#include "grid/GridFooter.h"
#include "links/IniFile.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelvor {

namespace {

// The list shows title and field together, such as 姓名[xm], so a retitled column can still be
// recognised. storeEntry builds the text again after each edit.
QString entryText(const ColumnLayout& c) { return c.title + QLatin1Char('[') + c.field + QLatin1Char(']'); }

// "统计类型" in list order, with the footer kind each stands for.
constexpr int kKindOfIndex[] = {ColumnFooter::None,    ColumnFooter::FixedText, ColumnFooter::FieldValue,
                                ColumnFooter::Average, ColumnFooter::Count,     ColumnFooter::Sum};

QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

}  // namespace

// Removes the stored section only. The grid on screen keeps its present layout.
void GridLayoutOwner::restoreDefaultLayout() { IniFile(gridIniPath()).removeSection(layoutSection()); }

// A combo box without a choice reports -1, which counts as no footer, like any other index outside
// 0 to 5. Index 5 gives Sum.
int footerKindOfIndex(int index) { return index >= 0 && index < 6 ? kKindOfIndex[index] : ColumnFooter::None; }

// The reverse lookup. A kind that the list does not offer gives -1, which leaves the combo box
// without a choice.
int indexOfFooterKind(int kind) {
    for (int i = 0; i < 6; ++i)
        if (kKindOfIndex[i] == kind) return i;
    return -1;
}

// Copies the grid's layout at once, so the owner must already have a grid; OpenColumnSettings
// checks that. Cancel needs no undoing, since only the copy was edited.
ColumnSettingsDialog::ColumnSettingsDialog(GridLayoutOwner* owner, QWidget* parent)
    : QDialog(parent), owner_(owner), layout_(owner->layoutGrid()->gridLayout()) {
    setObjectName(QStringLiteral("TFrmColSelect"));
    setWindowTitle(QStringLiteral("表格设置"));
    auto* page = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("columnList"));
    left->addWidget(list_);
    auto* moves = new QHBoxLayout;
    const QList<QPair<QString, int>> buttons = {{QStringLiteral("置顶"), 0}, {QStringLiteral("上移"), 1},
                                                {QStringLiteral("下移"), 2}, {QStringLiteral("置底"), 3}};
    for (const auto& [caption, which] : buttons) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QStringLiteral("Move%1").arg(which));
        // Push buttons in a dialog answer to Enter by default. Turning that off here and on the
        // other helper buttons leaves Enter to OK.
        b->setAutoDefault(false);
        moves->addWidget(b);
        // The loop's names come from a structured binding, so the value is copied into a capture
        // of its own.
        connect(b, &QPushButton::clicked, this, [this, which = which] {
            const int row = list_->currentRow();
            if (row < 0) return;
            const int last = list_->count() - 1;
            // With five columns and row 2 current, the four buttons aim at 0, 1, 3 and 4. At
            // either end the target is clamped to the current row, and move then changes no order.
            move(which == 0 ? 0 : which == 1 ? std::max(0, row - 1) : which == 2 ? std::min(last, row + 1) : last);
        });
    }
    left->addLayout(moves);
    auto* ticks = new QHBoxLayout;
    for (const auto& [caption, state] : QList<QPair<QString, Qt::CheckState>>{{QStringLiteral("全选(&S)"), Qt::Checked},
                                                                            {QStringLiteral("全不选(&N)"), Qt::Unchecked}}) {
        auto* b = new QPushButton(caption, this);
        b->setAutoDefault(false);
        ticks->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, state = state] {
            // Only the items are ticked here; confirm reads every tick into the layout.
            for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(state);
        });
    }
    left->addLayout(ticks);
    page->addLayout(left, 1);

    auto* right = new QGridLayout;
    sumKind_ = new QComboBox(this);
    sumKind_->setObjectName(QStringLiteral("sumKind"));
    sumKind_->addItems({QStringLiteral("不统计"), QStringLiteral("显示文字"), QStringLiteral("字段值"),
                        QStringLiteral("平均值"), QStringLiteral("计数值"), QStringLiteral("合计值")});
    sumField_ = new QComboBox(this);
    sumField_->setObjectName(QStringLiteral("sumField"));
    sumValue_ = new QLineEdit(this);
    sumValue_->setObjectName(QStringLiteral("sumValue"));
    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("columnTitle"));
    width_ = new QLineEdit(this);
    width_->setObjectName(QStringLiteral("columnWidth"));
    readOnly_ = checkBox(this, QStringLiteral("readOnly"), QStringLiteral("只读"));
    footer_ = checkBox(this, QStringLiteral("showFooter"), QStringLiteral("显示合计栏"));
    multiLine_ = checkBox(this, QStringLiteral("multiLineTitle"), QStringLiteral("多栏标题"));
    fit_ = checkBox(this, QStringLiteral("fitColumn"), QStringLiteral("整栏"));
    frozen_ = new QSpinBox(this);
    frozen_->setObjectName(QStringLiteral("frozenColumns"));
    save_ = checkBox(this, QStringLiteral("saveLayout"), QStringLiteral("保存表格当前格式"));
    restore_ = checkBox(this, QStringLiteral("restoreLayout"), QStringLiteral("恢复表格默认格式"));
    int row = 0;
    for (const auto& [field, caption] : QList<QPair<QWidget*, QString>>{{sumKind_, QStringLiteral("统计类型")},
                                                                       {sumField_, QStringLiteral("统计字段")},
                                                                       {sumValue_, QStringLiteral("统计值")},
                                                                       {title_, QStringLiteral("标题")},
                                                                       {width_, QStringLiteral("列宽")}}) {
        right->addWidget(captionFor(field, caption), row, 0);
        right->addWidget(field, row++, 1);
    }
    right->addWidget(readOnly_, row++, 1);
    right->addWidget(footer_, row, 0);
    right->addWidget(multiLine_, row++, 1);
    right->addWidget(fit_, row, 0);
    auto* frozenRow = new QHBoxLayout;
    frozenRow->addWidget(captionFor(frozen_, QStringLiteral("固定列")));
    frozenRow->addWidget(frozen_);
    right->addLayout(frozenRow, row++, 1);
    right->addWidget(save_, row++, 0, 1, 2);
    right->addWidget(restore_, row++, 0, 1, 2);
    right->setRowStretch(row++, 1);
    auto* ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    right->addWidget(ok, row, 0);
    right->addWidget(cancel, row, 1);
    page->addLayout(right);

    // On showing: save ticked, restore not; the grid's own settings; one entry per column.
    save_->setChecked(true);
    footer_->setChecked(layout_.footerShown);
    multiLine_->setChecked(layout_.multiLineTitles);
    fit_->setChecked(layout_.fitToWidth);
    // At most all columns but one can be frozen. The range must be set before the value, which is
    // clamped to it: a stored 7 with five columns becomes 4.
    frozen_->setRange(0, std::max(0, int(layout_.columns.size()) - 1));
    frozen_->setValue(layout_.frozenColumns);
    for (const ColumnLayout& c : layout_.columns) {
        auto* item = new QListWidgetItem(entryText(c), list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(c.visible ? Qt::Checked : Qt::Unchecked);
        // These fields keep their opening order even when columns are moved, so they are looked up
        // by text and never by row.
        sumField_->addItem(c.field);
    }
    // Both stay off, even for a column that already has a footer, until the user picks a kind and
    // footerKindChosen decides.
    sumValue_->setEnabled(false);
    sumField_->setEnabled(false);

    // The result of storing is ignored, so a bad width does not hold the user on the old row: the
    // message appears, the old width stays, and the new row is shown.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (showing_) return;
        storeEntry();
        showEntry(row);
    });
    for (QLineEdit* edit : {title_, width_, sumValue_}) connect(edit, &QLineEdit::editingFinished, this, [this] { storeEntry(); });
    connect(sumField_, &QComboBox::activated, this, [this] { storeEntry(); });
    connect(readOnly_, &QCheckBox::toggled, this, [this] { storeEntry(); });
    connect(sumKind_, &QComboBox::activated, this, &ColumnSettingsDialog::footerKindChosen);
    connect(ok, &QPushButton::clicked, this, &ColumnSettingsDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Selecting the first row after the handlers are connected is what fills the edit fields on
    // opening.
    if (list_->count() > 0) list_->setCurrentRow(0);
}

void ColumnSettingsDialog::showEntry(int row) {
    // Set even when the row is out of range, such as -1 for no selection; storeEntry then finds
    // nothing to store.
    shown_ = row;
    if (row < 0 || row >= layout_.columns.size()) return;
    const ColumnLayout& c = layout_.columns[row];
    // Setting the check box from code would emit toggled and so run storeEntry. Showing a column
    // must not store it.
    const QSignalBlocker blockKind(sumKind_), blockField(sumField_), blockReadOnly(readOnly_);
    // Showing an entry does not change which of 统计字段 and 统计值 are enabled.
    sumKind_->setCurrentIndex(indexOfFooterKind(c.sumKind));
    sumValue_->setText(c.sumValue);
    // A field that is not in the list gives -1 and leaves the box without a choice.
    sumField_->setCurrentIndex(sumField_->findText(c.sumField));
    title_->setText(c.title);
    width_->setText(QString::number(c.width));
    readOnly_->setChecked(c.readOnly);
}

// Writes the edit fields into the shown column. It returns false only for a bad width; with no
// column shown it returns true, so that callers can go on.
bool ColumnSettingsDialog::storeEntry() {
    if (shown_ < 0 || shown_ >= layout_.columns.size()) return true;
    ColumnLayout& c = layout_.columns[shown_];
    c.sumKind = footerKindOfIndex(sumKind_->currentIndex());
    c.sumField = sumField_->currentText();
    c.sumValue = sumValue_->text();
    c.readOnly = readOnly_->isChecked();
    c.title = title_->text();
    list_->item(shown_)->setText(entryText(c));
    // The width is stored last: a text that is not a whole number stops here,
    // with what came before it kept.
    bool whole = false;
    // Spaces around the number are accepted, so " 120 " is 120, while "12.5", an empty text or a
    // number too large for an int is refused.
    const int width = width_->text().trimmed().toInt(&whole);
    if (!whole) {
        // Leaving the box and then the entry both land here: one message for one text.
        if (reportedWidth_ == width_->text()) return false;
        reportedWidth_ = width_->text();
        Prompt::error(this, QStringLiteral("“%1”不是有效的整数，列宽未改。").arg(width_->text()));
        width_->setFocus();
        return false;
    }
    // Forgetting the last refused text lets the same mistake be reported again if it is made
    // later.
    reportedWidth_.clear();
    // A negative width is stored as 0.
    c.width = std::max(0, width);
    c.visible = list_->item(shown_)->checkState() == Qt::Checked;
    return true;
}

// Fixed text opens the value box, no footer closes both boxes, and the other four kinds open the
// field box.
void ColumnSettingsDialog::footerKindChosen(int index) {
    const int kind = footerKindOfIndex(index);
    const ColumnLayout* c = shown_ >= 0 && shown_ < layout_.columns.size() ? &layout_.columns[shown_] : nullptr;
    sumValue_->setEnabled(kind == ColumnFooter::FixedText);
    sumField_->setEnabled(kind != ColumnFooter::None && kind != ColumnFooter::FixedText);
    if (c && kind == ColumnFooter::FixedText) sumValue_->setText(c->sumValue);
    // A newly picked kind starts from the column's own field, replacing any field chosen before.
    if (c && sumField_->isEnabled()) sumField_->setCurrentIndex(sumField_->findText(c->field));
    // A footer kind would not be seen with the footer row off. Going back to none leaves the row
    // as it is, since other columns may use it.
    if (kind != ColumnFooter::None) footer_->setChecked(true);
    // Changes made from code do not trigger the boxes' own storing signals, so the result is
    // stored here.
    storeEntry();
}

void ColumnSettingsDialog::move(int to) {
    // Must come first: shown_ still names the old position, and after the move the fields would be
    // written to another column. A bad width stops the move.
    if (!storeEntry()) return;
    const int from = list_->currentRow();
    if (from == to) return;
    layout_.columns.move(from, to);
    // Taking the item out changes the current row. Without this flag the handler would store the
    // fields into a layout that is already reordered.
    showing_ = true;
    QListWidgetItem* item = list_->takeItem(from);
    // The target counts positions after removal, as in the layout's own move: taking A from A B C
    // D and inserting it at 2 gives B C A D in both.
    list_->insertItem(to, item);
    list_->setCurrentRow(to);
    showing_ = false;
    showEntry(to);
}

void ColumnSettingsDialog::confirm() {
    // Lets OK report a wrong width again, even if leaving the box has already done so.
    reportedWidth_.clear();
    if (!storeEntry()) return;  // the dialog stays open on a width that is not a number
    for (int i = 0; i < layout_.columns.size(); ++i) {
        ColumnLayout& c = layout_.columns[i];
        const bool ticked = list_->item(i)->checkState() == Qt::Checked;
        // A column ticked again after being stored 0 wide and hidden gets a width to be seen with.
        if (ticked && !c.visible && c.width <= 0) c.width = 80;
        c.visible = ticked;
        // The order in the list becomes the stored position, counted from 0 and including hidden
        // columns.
        c.position = i;
    }
    layout_.footerShown = footer_->isChecked();
    layout_.multiLineTitles = multiLine_->isChecked();
    layout_.fitToWidth = fit_->isChecked();
    layout_.frozenColumns = frozen_->value();
    DataGrid* grid = owner_->layoutGrid();
    grid->applyGridLayout(layout_);
    owner_->layoutApplied();
    // Saves what the grid reports after applying, not the working copy, so this must follow
    // applyGridLayout.
    if (save_->isChecked())
        SaveGridLayout(owner_->gridIniPath(), grid->objectName(), owner_->layoutSection(), grid->gridLayout(), true);
    // Runs after the save: with both boxes ticked, the section just written is removed again,
    // while the grid keeps the applied layout until it is next set.
    if (restore_->isChecked()) owner_->restoreDefaultLayout();
    accept();
}

// Does nothing without a grid, a model or at least one row. The tests run in that order because
// each one uses the pointer checked before it.
void OpenColumnSettings(GridLayoutOwner* owner, QWidget* parent) {
    if (!owner->layoutGrid() || !owner->layoutGrid()->model() || owner->layoutGrid()->model()->rowCount() == 0) return;
    ColumnSettingsDialog dialog(owner, parent);
    Prompt::exec(&dialog);
}

}  // namespace kelvor
