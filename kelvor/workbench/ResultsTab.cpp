#include "kelvor/workbench/ResultsTab.h"

#include "core/Database.h"
#include "kelvor/gridtools/GridLayoutSection.h"
#include "kelvor/gridtools/GridLayoutStore.h"
#include "kelvor/gridtools/GridMenu.h"
#include "kelvor/workbench/ResultsModel.h"
#include "kelvor/workbench/Roster.h"
#include "kelvor/workbench/WorkbenchContext.h"
#include "prompt/FormLayout.h"
#include "prompt/Prompt.h"
#include "prompt/UiSetup.h"

#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvor {

namespace {

const QString kGridName = QStringLiteral("DBGridEh1");

}  // namespace

ResultsTab::ResultsTab(WorkbenchContext& context, QWidget* parent, QFrame* typeStrip)
    : WorkbenchTab(context, parent), model_(new ResultsModel(this)), saveAfterResize_(new QTimer(this)) {
    setObjectName(QStringLiteral("TabSheet4"));
    comboBox14_ = new QComboBox(typeStrip);
    comboBox14_->setObjectName(QStringLiteral("ComboBox14"));
    comboBox14_->addItems({QStringLiteral("按评委打分的总分平均分显示"), QStringLiteral("按面试结构的单项分总分显示")});
    auto* strip = new QHBoxLayout(typeStrip);
    strip->setContentsMargins(2, 0, 2, 0);
    strip->addWidget(captionFor(comboBox14_, QStringLiteral("显示数据类型：")));
    strip->addWidget(comboBox14_, 1);

    dbGridEh1_ = new QTableView(this);
    dbGridEh1_->setObjectName(kGridName);
    dbGridEh1_->setModel(model_);
    dbGridEh1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbGridEh1_->setSelectionMode(QAbstractItemView::SingleSelection);
    dbGridEh1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbGridEh1_->horizontalHeader()->setSectionsMovable(true);
    dbGridEh1_->horizontalHeader()->setSectionsClickable(true);
    dbGridEh1_->horizontalHeader()->setHighlightSections(false);
    dbGridEh1_->verticalHeader()->setDefaultSectionSize(22);
    QFont cells = dbGridEh1_->font();
    if (const QString family = songtiFamily(); !family.isEmpty()) cells.setFamily(family);
    cells.setPixelSize(13);
    dbGridEh1_->setFont(cells);
    dbGridEh1_->horizontalHeader()->setFont(font());
    (new QVBoxLayout(this))->addWidget(dbGridEh1_);
    BuildGridMenu(this, dbGridEh1_);

    saveAfterResize_->setSingleShot(true);
    saveAfterResize_->setInterval(300);
    connect(saveAfterResize_, &QTimer::timeout, this, &ResultsTab::saveLayout);
    connect(dbGridEh1_->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!loading_) saveAfterResize_->start();  // the user changed a width
    });
    connect(dbGridEh1_->horizontalHeader(), &QHeaderView::sectionClicked, this, &ResultsTab::DBGridEh1TitleClick);
    connect(comboBox14_, &QComboBox::currentIndexChanged, this, &ResultsTab::ComboBox14Change);
}

ResultsDisplay ResultsTab::display() const { return ResultsDisplay(std::max(0, comboBox14_->currentIndex())); }

QString ResultsTab::CurrentLayoutSection() const {
    return display() == ResultsDisplay::StructureItems ? structureLayoutSection(context_.currentCode)
                                                       : judgeLayoutSection(context_.currentCode);
}

void ResultsTab::enterTab() { LoadResults(); }

QString ResultsTab::gridIniPath() const { return QDir(context_.programFolder).filePath(kGridIniFileName); }

QString ResultsTab::gridName() const { return kGridName; }

void ResultsTab::ComboBox14Change(int) {
    if (!loading_) LoadResults();
}

void ResultsTab::LoadResults() {
    loading_ = true;
    try {
        if (display() == ResultsDisplay::StructureItems &&
            context_.db.scalar(QStringLiteral("select count(*) from 结构字段 where 面试代号=?"), {context_.currentCode})
                    .toInt() == 0) {
            dbGridEh1_->setFocus();
            Prompt::information(this, QStringLiteral("当前选定的面试没有输入面试结构内容，为非结构化面试，只能按评委总分统计打印！"));
            const QSignalBlocker block(comboBox14_);
            comboBox14_->setCurrentIndex(0);
        }
        model_->setTable(loadResultsTable(context_.db, context_.currentCode, display()),
                         loadSubjects(context_.db, context_.currentCode));
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        model_->setTable({}, {});
    }
    for (int c = 0; c < model_->columnCount(); ++c) {
        dbGridEh1_->setColumnHidden(c, false);
        dbGridEh1_->horizontalHeader()->moveSection(dbGridEh1_->horizontalHeader()->visualIndex(c), c);
    }
    ApplyGridLayout(20);
    loading_ = false;
}

GridLayout ResultsTab::currentLayout() const {
    GridLayout layout;
    const QHeaderView* header = dbGridEh1_->horizontalHeader();
    const ResultsTable& table = model_->table();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int c = header->logicalIndex(visual);
        ColumnLayout column;
        column.field = table.fields.value(c);
        column.position = visual;
        column.width = dbGridEh1_->isColumnHidden(c) ? 0 : header->sectionSize(c);
        column.visible = !dbGridEh1_->isColumnHidden(c);
        column.title = table.titles.value(c);
        column.format = model_->format(c);
        if (c == model_->sortedColumn()) column.sortMarker = model_->sortedDescending() ? 1 : 2;
        layout.columns << column;
    }
    layout.rowHeight = dbGridEh1_->verticalHeader()->defaultSectionSize();
    layout.titleHeight = header->height();
    return layout;
}

void ResultsTab::applyLayout(const GridLayout& layout) {
    const ResultsTable& table = model_->table();
    QHeaderView* header = dbGridEh1_->horizontalHeader();
    for (int visual = 0; visual < layout.columns.size(); ++visual) {
        const ColumnLayout& column = layout.columns[visual];
        const int c = int(table.fields.indexOf(column.field));
        if (c < 0) continue;
        header->moveSection(header->visualIndex(c), visual);
        const bool shown = column.visible && column.width > 0;
        dbGridEh1_->setColumnHidden(c, !shown);
        if (shown) dbGridEh1_->setColumnWidth(c, column.width);
        if (!column.title.isEmpty()) model_->setTitle(c, column.title);
        model_->setFormat(c, column.format.trimmed());
    }
}

bool ResultsTab::ApplyGridLayout(int margin) {
    const QString section = CurrentLayoutSection();
    const QString ini = QDir(context_.programFolder).filePath(kGridIniFileName);
    if (GridLayoutSection(context_.programFolder, false, section)) {
        GridLayout layout = currentLayout();
        for (ColumnLayout& column : layout.columns)
            if (column.width >= 180) column.width = 100;
        applyLayout(ReadGridLayout(ini, kGridName, section, layout));
        return true;
    }
    const int columns = model_->columnCount();
    if (columns == 0) return false;
    const QFontMetrics cellMetrics(dbGridEh1_->font());
    const QFontMetrics titleMetrics(dbGridEh1_->horizontalHeader()->font());
    for (int i = 0; i < columns; ++i) {
        if (model_->table().fields[i] == QStringLiteral("备注")) {
            dbGridEh1_->setColumnHidden(i, true);
            continue;
        }
        // Marks show two decimals; the two rank columns keep their plain numbers.
        if (i > 2 && i != columns - 4 && i != columns - 2) model_->setFormat(i, QStringLiteral("0.00"));
        const int text = model_->rowCount() > 0 ? cellMetrics.horizontalAdvance(model_->displayText(0, i)) : 0;
        dbGridEh1_->setColumnWidth(i, margin + std::max(text, titleMetrics.horizontalAdvance(model_->table().titles[i])));
    }
    if (!GridLayoutSection(context_.programFolder, false, section)) saveLayout();
    return true;
}

void ResultsTab::saveLayout() {
    if (context_.currentCode.isEmpty() || model_->columnCount() == 0) return;
    SaveGridLayout(QDir(context_.programFolder).filePath(kGridIniFileName), kGridName, CurrentLayoutSection(),
                   currentLayout(), true);
}

void ResultsTab::DBGridEh1TitleClick(int column) {
    // The first click after a load sorts descending; every further click reverses.
    const bool descending = !(model_->sortedColumn() >= 0 && model_->sortedDescending());
    model_->sortBy(column, descending);
}

}  // namespace kelvor
