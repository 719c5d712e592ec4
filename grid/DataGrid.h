#pragma once

#include "grid/GridFooter.h"
#include "grid/GridLayoutStore.h"

#include <QHash>
#include <QSet>
#include <QTableView>

namespace kelvor {

class GridTableModel;

// A read-only result grid over a GridTableModel, with what the grid tools
// rely on: the first columns frozen (an overlay view sharing the model and
// the selection stays at the left while the rest scrolls under it), a totals
// row under the grid (footerBar(), placed by the owner right below it), and
// columns that are either hidden (left out of every export and tool, their
// width kept) or shown, possibly 0 wide (such as 备注: kept and exported).
class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent);

    void setTableModel(GridTableModel* model);
    GridTableModel* tableModel() const { return model_; }

    bool isColumnShown(int column) const { return !hidden_.contains(column); }
    // Hidden keeps `width` for when it is shown again; shown with 0 is zero-wide.
    void setColumnShown(int column, bool shown, int width);
    int layoutWidth(int column) const;
    // The shown columns (zero-wide ones included), in the order shown.
    QVector<int> shownColumns() const;

    int frozenColumns() const { return frozen_; }
    void setFrozenColumns(int count);
    bool footerShown() const { return footerShown_; }
    void setFooterShown(bool shown);
    ColumnFooter columnFooter(int column) const { return footers_.value(column); }
    void setColumnFooter(int column, const ColumnFooter& footer);
    QString footerTextOf(int column) const;
    QWidget* footerBar() const { return footerBar_; }
    QTableView* frozenView() const { return frozenView_; }
    bool multiLineTitles() const { return multiLineTitles_; }
    void setMultiLineTitles(bool on);
    bool fitToWidth() const { return fitToWidth_; }
    void setFitToWidth(bool on);

    // The grid's layout in Grid.ini terms (plus the settings kept while it
    // lives), and applying one: columns are matched by field name.
    GridLayout gridLayout() const;
    void applyGridLayout(const GridLayout& layout);
    // Every column shown in model order, no footers: the state after a load.
    void resetColumns();

Q_SIGNALS:
    // The user changed a column's width (not a layout being applied).
    void columnWidthChangedByUser();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    int frozenWidth() const;
    void syncFrozenView();
    void placeFrozenView();
    void refreshFooter();

    GridTableModel* model_ = nullptr;
    QTableView* frozenView_;
    GridFooterBar* footerBar_;
    QSet<int> hidden_;
    QHash<int, int> keptWidth_;
    QHash<int, ColumnFooter> footers_;
    QSet<int> writable_;
    int frozen_ = 0;
    bool footerShown_ = false;
    bool multiLineTitles_ = true;
    bool fitToWidth_ = false;
    int applying_ = 0;
};

// The columns a tool offers and an export writes, in the order shown: a
// DataGrid's shown columns, or any other grid's columns that are not hidden.
QVector<int> shownColumns(const QTableView& grid);

}  // namespace kelvor
