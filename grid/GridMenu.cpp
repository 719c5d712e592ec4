#include "grid/GridMenu.h"

#include "store/DbError.h"
#include "grid/ChartAnalysis.h"
#include "grid/ColumnSettings.h"
#include "grid/GridExport.h"
#include "grid/GridPrint.h"
#include "grid/GroupStatistics.h"
#include "grid/RecordFilter.h"
#include "grid/RecordSearch.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QDir>
#include <QMenu>
#include <QTableView>

namespace kelvor {

namespace {

struct Entry {
    int tag;
    const char16_t* caption;
    bool built;
    const char* name;  // the action's object name
};

// The tools still to come are listed, greyed, so the menu keeps its known shape.
constexpr Entry kEntries[] = {{101, u"表格设置", true, "columnSettingsAction"}, {102, u"记录查找", true, "findAction"},
                              {103, u"记录筛选", true, "filterAction"},         {104, u"分组统计", true, "groupStatisticsAction"},
                              {105, u"导出数据", true, "exportAction"},         {106, u"图形分析", true, "chartAction"},
                              {107, u"打印表格", true, "printAction"}};

}  // namespace

QMenu* BuildGridMenu(QWidget* owner, QTableView* grid) {
    auto* menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("gridMenu"));
    for (const Entry& entry : kEntries) {
        QAction* action = menu->addAction(QString::fromUtf16(entry.caption));
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setData(entry.tag);
        action->setEnabled(entry.built);
        QObject::connect(action, &QAction::triggered, owner,
                         [tag = entry.tag, grid, owner] { RunGridMenuCommand(tag, grid, owner); });
    }
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, menu, [grid, menu](const QPoint& at) {
        grid->setFocus();
        menu->popup(grid->viewport()->mapToGlobal(at));
    });
    return menu;
}

void RunGridMenuCommand(int tag, QTableView* grid, QWidget* owner) {
    if (!grid) return;
    if (tag == 106) OpenChartAnalysis(grid, owner, QString());  // opens whatever the grid holds
    if (!grid->model()) return;
    if (tag == 101 && grid->model()->rowCount() > 0)
        if (auto* layoutOwner = dynamic_cast<GridLayoutOwner*>(owner)) OpenColumnSettings(layoutOwner, owner);
    if (tag == 102) OpenRecordSearch(grid, owner);
    if (tag == 103) OpenRecordFilter(grid, owner);
    if (tag == 104) OpenGroupStatistics(grid, owner);
    if (tag == 105) ExportGrid(grid, owner, true);
    // A grid may name its printed title (the results: the published subjects).
    if (tag == 107) PrintGrid(grid, owner, grid->property("printTitle").toString());
}

void AddReportButtons(QDialog* dialog, QBoxLayout* page, QTableView* grid, const std::function<QString()>& title) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const QVector<QPushButton*> made = addButtons(dialog, buttons,
                                                  {{QStringLiteral("printButton"), QStringLiteral("打印(&P)")},
                                                   {QStringLiteral("exportButton"), QStringLiteral("导出(&E)")},
                                                   {QStringLiteral("closeButton"), QStringLiteral("关闭(&C)")}});
    page->addLayout(buttons);
    QObject::connect(made[0], &QPushButton::clicked, dialog, [=] { PrintGrid(grid, dialog, title()); });
    QObject::connect(made[1], &QPushButton::clicked, dialog, [=] { ExportGrid(grid, dialog, true); });
    QObject::connect(made[2], &QPushButton::clicked, dialog, &QDialog::accept);
}

void ExportGrid(QTableView* grid, QWidget* owner, bool openSpreadsheet) {
    if (!grid->model() || grid->model()->rowCount() == 0) return;
    QString chosen;
    QString path = Prompt::saveFileName(owner, QStringLiteral("导出数据"), QStringLiteral("文件1"), exportFilters(), &chosen);
    if (path.isEmpty()) return;
    // A typed extension decides the format; a name without one gets the chosen entry's.
    const ExportFormat format = exportFormatFor(&path, chosen);
    try {
        writeGridExport(snapshotOf(*grid), format, path);
    } catch (const DbError& e) {
        Prompt::error(owner, e.message());
        return;
    }
    if ((format == ExportFormat::Excel || format == ExportFormat::Xlsx) && openSpreadsheet) Prompt::openDocument(owner, path);
}

void PrintGrid(QTableView* grid, QWidget* owner, const QString& title) {
    if (!grid->model() || grid->model()->rowCount() == 0) return;
    previewSheet(owner, gridPrintJob(snapshotOf(*grid), title));
}

}  // namespace kelvor
