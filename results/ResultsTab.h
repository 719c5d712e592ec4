#pragma once

#include "grid/ColumnSettings.h"
#include "results/Results.h"
#include "ui/WorkbenchTab.h"

#include <QHash>

class QComboBox;
class QLabel;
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
    // `typeStrip` is the strip that takes the display-type list.
    ResultsTab(WorkbenchContext& context, QWidget* parent, QFrame* typeStrip);

    void enterTab() override;
    void LoadResults();
    // Reads the results again after another room changed some, keeping the
    // grid's columns, sort order, current cell and scroll position.
    void refreshResults();
    // Results of the open interview changed here (a save typed or sent from
    // another room, a balancing): the grid on screen reads them within a moment.
    void resultsChangedHere();
    // The pause that gathers a burst of announced changes into one read.
    static constexpr int kLiveRefreshMs = 200;

    QTableView* grid() const;
    DataGrid* dataGrid() const { return resultsGrid_; }
    ResultsModel* model() const { return model_; }
    // The Grid.ini section of the current interview and display type.
    QString CurrentLayoutSection() const;

    // The table-settings dialog edits the grid's layout through these.
    DataGrid* layoutGrid() const override { return resultsGrid_; }
    QString gridIniPath() const override;
    QString layoutSection() const override { return CurrentLayoutSection(); }
    void layoutApplied() override;
    void restoreDefaultLayout() override;

    // "发布成绩…": the subject of the current row, with both PINs.
    void PublishSubject();
    // "二次平均…": balances the selected candidate's subject across its rooms.
    void BalanceSubject();
    // "导出成绩公示名单…": every post's published list, as a workbook or a PDF.
    void ExportPublicList();
    // The published subjects in words ("已发布：…"), shown over the grid and
    // printed as the grid's title.
    QString publicationText() const;
    QString balanceText() const;

private:
    void showPublications();
    void displayTypeChosen(int index);
    void resultsHeadingClicked(int column);
    // Restores the stored layout or lays the grid out automatically (and
    // stores that layout when `store`); then the settings of this section
    // kept since the table-settings dialog last set them.
    bool ApplyGridLayout(int margin, bool store = true);
    void saveLayout();
    ResultsDisplay display() const;

    QComboBox* displayTypeChooser_;
    DataGrid* resultsGrid_;
    ResultsModel* model_;
    QTimer* saveAfterResize_;
    QTimer* liveRefresh_;
    QLabel* publications_;
    // Per section: the totals row, frozen columns and the other settings that
    // Grid.ini does not hold, as the table-settings dialog last set them.
    QHash<QString, GridLayout> settingsBySection_;
    bool loading_ = false;
};

}  // namespace kelvor
