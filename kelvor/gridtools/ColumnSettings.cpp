/*
 * Runs the column settings dialog on its own copy of the owner's layout, so cancelling leaves the
 * owner's grid as it was. One row number serves as the index into both the list and
 * layout_.columns. The title and width fields edit one column at a time: showEntry fills them and
 * records the row in shown_, and storeEntry writes them back to that row. Edits must be written
 * back before another row is shown or the layout is handed over. confirm gives the edited copy to
 * the owner, then saves or erases the section in the INI file.
 */
#include "kelvor/gridtools/ColumnSettings.h"

#include "links/IniFile.h"
#include "prompt/FormLayout.h"
#include "prompt/Prompt.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelvor {

namespace {

// Keeps the field name in view beside a title the user can change: title 成绩 and field score give
// 成绩[score].
QString entryText(const ColumnLayout& c) { return c.title + QLatin1Char('[') + c.field + QLatin1Char(']'); }

}  // namespace

ColumnSettingsDialog::ColumnSettingsDialog(GridLayoutOwner* owner, QWidget* parent)
    : QDialog(parent), owner_(owner), layout_(owner->gridLayout()) {
    setObjectName(QStringLiteral("TFrmColSelect"));
    setWindowTitle(QStringLiteral("表格设置"));
    auto* page = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("CheckListBox1"));
    for (const ColumnLayout& c : layout_.columns) {
        auto* item = new QListWidgetItem(entryText(c), list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A column of width 0 cannot be seen, so it starts unticked even when its visible flag is
        // set; confirm then stores it as hidden unless the user ticks it.
        item->setCheckState(c.visible && c.width > 0 ? Qt::Checked : Qt::Unchecked);
    }
    left->addWidget(list_);
    auto* moves = new QHBoxLayout;
    const QList<QPair<QString, int>> buttons = {{QStringLiteral("置顶"), 0}, {QStringLiteral("上移"), 1},
                                                {QStringLiteral("下移"), 2}, {QStringLiteral("置底"), 3}};
    for (const auto& [caption, which] : buttons) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QStringLiteral("Move%1").arg(which));
        moves->addWidget(b);
        // Before C++20 a structured binding cannot be captured directly, hence the copy under the
        // same name.
        connect(b, &QPushButton::clicked, this, [this, which = which] {
            const int row = list_->currentRow();
            if (row < 0) return;
            const int last = list_->count() - 1;
            // With five rows and row 1 selected, the four buttons give the targets 0, 0, 2 and 4.
            // The bounds keep the target inside the list: moving the first row up or the last one
            // down asks for the row it is already on.
            move(which == 0 ? 0 : which == 1 ? std::max(0, row - 1) : which == 2 ? std::min(last, row + 1) : last);
        });
    }
    left->addLayout(moves);
    auto* ticks = new QHBoxLayout;
    for (const auto& [caption, state] : QList<QPair<QString, Qt::CheckState>>{{QStringLiteral("全选(&S)"), Qt::Checked},
                                                                            {QStringLiteral("全不选(&N)"), Qt::Unchecked}}) {
        auto* b = new QPushButton(caption, this);
        ticks->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, state = state] {
            // Ticks live in the list items alone until confirm reads them; layout_ is not touched
            // here.
            for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(state);
        });
    }
    left->addLayout(ticks);
    page->addLayout(left, 1);

    auto* right = new QGridLayout;
    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("Edit1"));
    width_ = new QSpinBox(this);
    width_->setObjectName(QStringLiteral("SpinEdit1"));
    // setValue clamps to this range, so a stored width of 2500 shows as 2000, and storeEntry then
    // writes 2000 back.
    width_->setRange(0, 2000);
    save_ = new QCheckBox(QStringLiteral("保存表格当前格式"), this);
    save_->setObjectName(QStringLiteral("CheckBox1"));
    save_->setChecked(true);
    restore_ = new QCheckBox(QStringLiteral("恢复表格默认格式"), this);
    restore_->setObjectName(QStringLiteral("CheckBox2"));
    right->addWidget(captionFor(title_, QStringLiteral("标题")), 0, 0);
    right->addWidget(title_, 0, 1);
    right->addWidget(captionFor(width_, QStringLiteral("列宽")), 1, 0);
    right->addWidget(width_, 1, 1);
    right->addWidget(save_, 2, 0, 1, 2);
    right->addWidget(restore_, 3, 0, 1, 2);
    auto* ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    right->addWidget(ok, 5, 0);
    right->addWidget(cancel, 5, 1);
    right->setRowStretch(4, 1);
    page->addLayout(right);

    // The list already points at the new row when this signal comes; shown_ still holds the old
    // one, which is how storeEntry finds the column the fields belong to. With the two calls
    // swapped, the edit would be overwritten.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        storeEntry();
        showEntry(row);
    });
    connect(title_, &QLineEdit::editingFinished, this, &ColumnSettingsDialog::storeEntry);
    connect(width_, &QSpinBox::editingFinished, this, &ColumnSettingsDialog::storeEntry);
    connect(ok, &QPushButton::clicked, this, &ColumnSettingsDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Done after the signals are connected so that it fills the fields. shown_ is still -1 at that
    // point, so the storeEntry call that runs first does nothing.
    if (list_->count() > 0) list_->setCurrentRow(0);
}

void ColumnSettingsDialog::showEntry(int row) {
    // Set even when the row is outside the layout, such as -1 for no selection, so that storeEntry
    // then has no column to write to.
    shown_ = row;
    if (row < 0 || row >= layout_.columns.size()) return;
    title_->setText(layout_.columns[row].title);
    width_->setValue(layout_.columns[row].width);
}

void ColumnSettingsDialog::storeEntry() {
    if (shown_ < 0 || shown_ >= layout_.columns.size()) return;
    ColumnLayout& c = layout_.columns[shown_];
    c.title = title_->text();
    c.width = width_->value();
    list_->item(shown_)->setText(entryText(c));
}

void ColumnSettingsDialog::move(int to) {
    storeEntry();
    const int from = list_->currentRow();
    if (from == to) return;
    layout_.columns.move(from, to);
    QListWidgetItem* item = list_->takeItem(from);
    list_->insertItem(to, item);
    shown_ = -1;
    list_->setCurrentRow(to);
}

void ColumnSettingsDialog::confirm() {
    // Edits still in the fields have to reach layout_ before it is applied.
    storeEntry();
    for (int i = 0; i < layout_.columns.size(); ++i) {
        layout_.columns[i].visible = list_->item(i)->checkState() == Qt::Checked;
        // Positions are renumbered from 0 in list order, hidden columns included.
        layout_.columns[i].position = i;
    }
    owner_->applyGridLayout(layout_);
    // Saves what the owner reports after taking the layout, not layout_ itself, so the file
    // follows the grid if the owner adjusted a value.
    if (save_->isChecked())
        SaveGridLayout(owner_->gridIniPath(), owner_->gridName(), owner_->layoutSection(), owner_->gridLayout(), true);
    // Has to follow the save: with both boxes ticked, the section just written is removed again.
    if (restore_->isChecked()) IniFile(owner_->gridIniPath()).removeSection(owner_->layoutSection());
    accept();
}

void OpenColumnSettings(GridLayoutOwner* owner, QWidget* parent) {
    ColumnSettingsDialog dialog(owner, parent);
    Prompt::exec(&dialog);
}

}  // namespace kelvor
