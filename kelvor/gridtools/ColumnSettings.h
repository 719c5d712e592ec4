#pragma once

#include "kelvor/gridtools/GridLayoutStore.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace kelvor {

// A window whose grid keeps its layout in Grid.ini.
class GridLayoutOwner {
public:
    virtual ~GridLayoutOwner() = default;
    virtual GridLayout gridLayout() const = 0;
    virtual void applyGridLayout(const GridLayout& layout) = 0;
    virtual QString gridIniPath() const = 0;
    virtual QString gridName() const = 0;
    virtual QString layoutSection() const = 0;
};

// "表格设置": the grid's columns in order, each shown or hidden, with its
// title and width; the list can be reordered. On "确定(&O)" the layout is
// applied, saved ("保存表格当前格式") and, when asked, the stored section is
// erased again ("恢复表格默认格式") so that the next load lays the grid out anew.
class ColumnSettingsDialog : public QDialog {
    Q_OBJECT
public:
    ColumnSettingsDialog(GridLayoutOwner* owner, QWidget* parent);

private:
    void showEntry(int row);
    void storeEntry();
    void move(int to);
    void confirm();

    GridLayoutOwner* owner_;
    GridLayout layout_;
    QListWidget* list_;
    QLineEdit* title_;
    QSpinBox* width_;
    QCheckBox* save_;
    QCheckBox* restore_;
    int shown_ = -1;
};

void OpenColumnSettings(GridLayoutOwner* owner, QWidget* parent);

}  // namespace kelvor
