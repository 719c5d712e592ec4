#pragma once

#include "kelvor/gridtools/ColumnSettings.h"
#include "kelvor/workbench/Results.h"
#include "kelvor/workbench/WorkbenchTab.h"

class QComboBox;
class QFrame;
class QTableView;
class QTimer;

namespace kelvor {

class ResultsModel;

// "成绩显示打印": every candidate of the interview with each judge's (or
// structure item's) mark, results and ranks; coloured by subject, sorted by
// title click, with its column layout kept per interview in Grid.ini.
class ResultsTab : public WorkbenchTab, public GridLayoutOwner {
    Q_OBJECT
public:
    // `typeStrip` is the strip (Panel6) that takes the display-type list.
    ResultsTab(WorkbenchContext& context, QWidget* parent, QFrame* typeStrip);

    void enterTab() override;
    void LoadResults();

    QTableView* grid() const { return dbGridEh1_; }
    ResultsModel* model() const { return model_; }
    // The Grid.ini section of the current interview and display type.
    QString CurrentLayoutSection() const;

    // The table-settings dialog edits the grid's layout through these.
    GridLayout gridLayout() const override { return currentLayout(); }
    void applyGridLayout(const GridLayout& layout) override { applyLayout(layout); }
    QString gridIniPath() const override;
    QString gridName() const override;
    QString layoutSection() const override { return CurrentLayoutSection(); }

private:
    void ComboBox14Change(int index);
    void DBGridEh1TitleClick(int column);
    bool ApplyGridLayout(int margin);
    GridLayout currentLayout() const;
    void applyLayout(const GridLayout& layout);
    void saveLayout();
    ResultsDisplay display() const;

    QComboBox* comboBox14_;
    QTableView* dbGridEh1_;
    ResultsModel* model_;
    QTimer* saveAfterResize_;
    bool loading_ = false;
};

}  // namespace kelvor
