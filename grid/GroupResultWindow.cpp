/*
 * Displays the rows of a GroupResult in a grid with a footer bar and a close button. The
 * constructor loads the model, sets the default look through layOut and then applies a layout
 * stored in the ini file, which must come last or layOut would overwrite it. restoreDefaultLayout
 * returns to the look of layOut.
 */
#include "grid/GroupResultWindow.h"

#include "grid/DataGrid.h"
#include "grid/GridMenu.h"
#include "grid/GridTableModel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvor {

GroupResultWindow::GroupResultWindow(const GroupResult& result, const QString& gridIniPath, QWidget* parent)
    : QDialog(parent), model_(new GridTableModel(this)), iniPath_(gridIniPath) {
    setObjectName(QStringLiteral("TFormDisplay"));
    setWindowTitle(QStringLiteral("分组统计后结果"));
    resize(688, 453);
    QStringList fields;
    // Columns get field names made from their position, c0, c1 and so on, so two columns with the
    // same title stay distinct when layOut looks a field up.
    for (int c = 0; c < result.titles.size(); ++c) fields << QStringLiteral("c%1").arg(c);
    model_->setRows(fields, result.titles, result.rows);
    grid_ = new DataGrid(this);
    // Grid.ini keys the grid's stored layout by this name: kept as files already hold it.
    grid_->setObjectName(QStringLiteral("DBGridEh1"));
    grid_->setTableModel(model_);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(grid_, 1);
    layout->addWidget(grid_->footerBar());
    BuildGridMenu(this, grid_);
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // The first click on a title sorts descending, a second click on it ascending; a click on
        // another column starts with descending again.
        model_->sortBy(column, !(model_->sortedColumn() == column && model_->sortedDescending()));
    });
    auto* strip = new QHBoxLayout;
    strip->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("关闭(&C)"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    strip->addWidget(close);
    layout->addSpacing(6);
    layout->addLayout(strip);
    layOut();
    if (QFileInfo::exists(iniPath_)) {
        GridLayout stored = ReadGridLayout(iniPath_, grid_->objectName(), layoutSection(), grid_->gridLayout());
        grid_->applyGridLayout(stored);
    }
}

QString GroupResultWindow::layoutSection() const { return objectName() + QLatin1Char('$') + grid_->objectName(); }

void GroupResultWindow::restoreDefaultLayout() {
    GridLayoutOwner::restoreDefaultLayout();
    // layOut adds 40 to whatever width it finds, so the columns are reset first: run on its own
    // result, a column of 50 would go to 90 and then to 100.
    grid_->resetColumns();
    layOut();
}

void GroupResultWindow::layOut() {
    GridLayout layout = grid_->gridLayout();
    for (ColumnLayout& column : layout.columns) {
        const int c = int(model_->fields().indexOf(column.field));
        const QVariant kind = model_->headerData(c, Qt::Horizontal, kColumnKindRole);
        if (kind.isValid() && GridSnapshot::Kind(kind.toInt()) == GridSnapshot::Kind::Real)
            column.format = QStringLiteral("###,##0.00");
        // Slack of 40, capped at 100: a width of 50 becomes 90, a width of 80 becomes 100.
        column.width = std::min(100, grid_->columnWidth(c) + 40);
    }
    // The record count under the first two columns.
    if (layout.columns.size() > 1) {
        layout.footerShown = true;
        layout.columns[0].sumKind = ColumnFooter::FixedText;
        layout.columns[0].sumValue = QStringLiteral("记录数");
        layout.columns[1].sumKind = ColumnFooter::Count;
        layout.columns[1].sumField = layout.columns[1].field;
    }
    grid_->applyGridLayout(layout);
}

}  // namespace kelvor
