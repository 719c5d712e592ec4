#pragma once

#include "grid/GridLayoutStore.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace kelvor {

class DataGrid;

// A window whose grid keeps its layout in a section of Grid.ini.
class GridLayoutOwner {
public:
    virtual ~GridLayoutOwner() = default;
    virtual DataGrid* layoutGrid() const = 0;
    virtual QString gridIniPath() const = 0;
    virtual QString layoutSection() const = 0;
    // The dialog applied a layout to the grid (the owner may keep its settings).
    virtual void layoutApplied() {}
    // "恢复表格默认格式": the section is erased; the owner lays the grid out anew.
    virtual void restoreDefaultLayout();
};

// The footer kind of each entry of "统计类型", by list index.
int footerKindOfIndex(int index);
// The list index of a footer kind; -1 (no selection) outside 0 to 5.
int indexOfFooterKind(int kind);

// "表格设置": the grid's columns in order, each ticked when shown, with its
// title, width, read-only flag and totals cell; the grid's totals row,
// multi-line titles, fit-to-width and frozen columns. On "确定(&O)" the
// settings are applied, saved ("保存表格当前格式") and, when asked, the
// stored section is erased again ("恢复表格默认格式").
class ColumnSettingsDialog : public QDialog {
    Q_OBJECT
public:
    ColumnSettingsDialog(GridLayoutOwner* owner, QWidget* parent);

private:
    void showEntry(int row);
    // Stores the editors into the shown entry; false when 列宽 is not a whole number.
    bool storeEntry();
    void footerKindChosen(int index);
    void move(int to);
    void confirm();

    GridLayoutOwner* owner_;
    GridLayout layout_;
    QListWidget* list_;
    QComboBox* sumKind_;
    QComboBox* sumField_;
    QLineEdit* sumValue_;
    QLineEdit* title_;
    QLineEdit* width_;
    QCheckBox* readOnly_;
    QCheckBox* footer_;
    QCheckBox* multiLine_;
    QCheckBox* fit_;
    QSpinBox* frozen_;
    QCheckBox* save_;
    QCheckBox* restore_;
    QString reportedWidth_;  // the 列宽 text last reported as not a whole number
    int shown_ = -1;
    bool showing_ = false;
};

void OpenColumnSettings(GridLayoutOwner* owner, QWidget* parent);

}  // namespace kelvor
