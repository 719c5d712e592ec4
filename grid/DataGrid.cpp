#include "grid/DataGrid.h"

#include "grid/GridTableModel.h"

#include <QHeaderView>
#include <QScrollBar>

namespace kelvor {

namespace {

// Marks a stretch of work in which column changes are the program's, not the user's.
struct Applying {
    explicit Applying(int& depth) : depth_(depth) { ++depth_; }
    ~Applying() { --depth_; }
    int& depth_;
};

}  // namespace

DataGrid::DataGrid(QWidget* parent)
    : QTableView(parent), frozenView_(new QTableView(this)), footerBar_(new GridFooterBar(this)) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));

    frozenView_->setObjectName(QStringLiteral("FrozenColumns"));
    frozenView_->setFocusPolicy(Qt::NoFocus);
    frozenView_->verticalHeader()->hide();
    frozenView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozenView_->horizontalHeader()->setHighlightSections(false);
    frozenView_->horizontalHeader()->setDefaultAlignment(horizontalHeader()->defaultAlignment());
    frozenView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozenView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozenView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    frozenView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozenView_->setStyleSheet(QStringLiteral("QTableView { border: none; border-right: 2px solid palette(mid); }"));
    frozenView_->hide();
    viewport()->stackUnder(frozenView_);
    footerBar_->hide();

    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozenView_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(frozenView_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(horizontalScrollBar(), &QAbstractSlider::valueChanged, footerBar_, qOverload<>(&QWidget::update));
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (applying_ == 0 && size > 0) Q_EMIT columnWidthChangedByUser();
        if (column < frozenView_->horizontalHeader()->count()) frozenView_->setColumnWidth(column, size);
        placeFrozenView();
        footerBar_->update();
    });
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
        syncFrozenView();
        footerBar_->update();
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int row, int, int size) { frozenView_->setRowHeight(row, size); });
    // A title click or a right click on the frozen part acts as on the grid.
    connect(frozenView_->horizontalHeader(), &QHeaderView::sectionClicked, horizontalHeader(),
            &QHeaderView::sectionClicked);
    frozenView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(frozenView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (contextMenuPolicy() == Qt::CustomContextMenu) Q_EMIT customContextMenuRequested(at);
    });
}

void DataGrid::setTableModel(GridTableModel* model) {
    model_ = model;
    setModel(model);
    frozenView_->setModel(model);
    frozenView_->setSelectionModel(selectionModel());
    connect(model, &QAbstractItemModel::modelReset, this, &DataGrid::refreshFooter);
    connect(model, &QAbstractItemModel::layoutChanged, this, &DataGrid::refreshFooter);
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        frozenView_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
        syncFrozenView();
    });
    connect(model, &QAbstractItemModel::dataChanged, this, &DataGrid::refreshFooter);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &DataGrid::refreshFooter);
}

void DataGrid::setColumnShown(int column, bool shown, int width) {
    const Applying applying(applying_);
    if (!shown) {
        hidden_.insert(column);
        keptWidth_[column] = width > 0 ? width : layoutWidth(column);
        setColumnHidden(column, true);
    } else {
        hidden_.remove(column);
        keptWidth_[column] = width;
        setColumnHidden(column, width <= 0);  // shown with no width: in the grid, kept out of sight
        if (width > 0) setColumnWidth(column, width);
    }
    syncFrozenView();
    footerBar_->update();
}

int DataGrid::layoutWidth(int column) const {
    return isColumnHidden(column) ? keptWidth_.value(column, 0) : horizontalHeader()->sectionSize(column);
}

QVector<int> DataGrid::shownColumns() const {
    QVector<int> columns;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        if (isColumnShown(header->logicalIndex(visual))) columns << header->logicalIndex(visual);
    return columns;
}

void DataGrid::setFrozenColumns(int count) {
    frozen_ = std::max(0, count);
    syncFrozenView();
    footerBar_->update();
}

void DataGrid::setFooterShown(bool shown) {
    footerShown_ = shown;
    footerBar_->setVisible(shown);
    footerBar_->update();
}

void DataGrid::setColumnFooter(int column, const ColumnFooter& footer) {
    if (footer.kind == ColumnFooter::None) footers_.remove(column);
    else footers_[column] = footer;
    footerBar_->update();
}

QString DataGrid::footerTextOf(int column) const {
    if (!model_ || !footers_.contains(column)) return QString();
    return footerText(*model_, footers_[column], currentIndex().isValid() ? currentIndex().row() : -1);
}

void DataGrid::setMultiLineTitles(bool on) {
    multiLineTitles_ = on;
    const Qt::Alignment alignment = on ? Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap) : Qt::Alignment(Qt::AlignCenter);
    horizontalHeader()->setDefaultAlignment(alignment);
    frozenView_->horizontalHeader()->setDefaultAlignment(alignment);
}

void DataGrid::setFitToWidth(bool on) {
    fitToWidth_ = on;
    const Applying applying(applying_);
    horizontalHeader()->setSectionResizeMode(on ? QHeaderView::Stretch : QHeaderView::Interactive);
}

GridLayout DataGrid::gridLayout() const {
    GridLayout layout;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int c = header->logicalIndex(visual);
        ColumnLayout column;
        column.field = model_ ? model_->fields().value(c) : QString();
        column.position = visual;
        column.width = layoutWidth(c);
        column.visible = isColumnShown(c);
        column.title = model_ ? model_->titles().value(c) : QString();
        column.format = model_ ? model_->format(c) : QString();
        if (model_ && c == model_->sortedColumn()) column.sortMarker = model_->sortedDescending() ? 1 : 2;
        column.readOnly = !writable_.contains(c);
        const ColumnFooter footer = footers_.value(c);
        column.sumKind = footer.kind;
        column.sumField = footer.field;
        column.sumValue = footer.text;
        layout.columns << column;
    }
    layout.rowHeight = verticalHeader()->defaultSectionSize();
    layout.titleHeight = header->height();
    layout.footerShown = footerShown_;
    layout.frozenColumns = frozen_;
    layout.multiLineTitles = multiLineTitles_;
    layout.fitToWidth = fitToWidth_;
    return layout;
}

void DataGrid::applyGridLayout(const GridLayout& layout) {
    if (!model_) return;
    const Applying applying(applying_);
    QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < layout.columns.size(); ++visual) {
        const ColumnLayout& column = layout.columns[visual];
        const int c = int(model_->fields().indexOf(column.field));
        if (c < 0) continue;
        header->moveSection(header->visualIndex(c), std::min(visual, header->count() - 1));
        setColumnShown(c, column.visible, column.width);
        if (!column.title.isEmpty()) model_->setTitle(c, column.title);
        model_->setFormat(c, column.format.trimmed());
        if (column.readOnly) writable_.remove(c);
        else writable_.insert(c);
        setColumnFooter(c, ColumnFooter{column.sumKind, column.sumField, column.sumValue});
    }
    // A stored height of 0 (a section without "(Default)") keeps the grid's own.
    if (layout.rowHeight > 0) verticalHeader()->setDefaultSectionSize(layout.rowHeight);
    frozenView_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    if (layout.titleHeight > 0) header->setMinimumHeight(layout.titleHeight);
    setMultiLineTitles(layout.multiLineTitles);
    setFitToWidth(layout.fitToWidth);
    setFooterShown(layout.footerShown);
    setFrozenColumns(std::min(layout.frozenColumns, std::max(0, header->count() - 1)));
}

void DataGrid::resetColumns() {
    const Applying applying(applying_);
    hidden_.clear();
    keptWidth_.clear();
    footers_.clear();
    writable_.clear();
    // Titles, formats and the totals row go back to what was loaded too.
    if (model_) model_->resetTitlesAndFormats();
    setFooterShown(false);
    QHeaderView* header = horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
        setColumnHidden(c, false);
        header->moveSection(header->visualIndex(c), c);
    }
    syncFrozenView();
}

int DataGrid::frozenWidth() const {
    const QHeaderView* header = horizontalHeader();
    int width = 0;
    for (int visual = 0; visual < std::min(frozen_, header->count()); ++visual)
        width += header->sectionSize(header->logicalIndex(visual));  // a hidden section is 0 wide
    return width;
}

void DataGrid::syncFrozenView() {
    if (!model_) return;
    QHeaderView* mine = horizontalHeader();
    QHeaderView* theirs = frozenView_->horizontalHeader();
    for (int visual = 0; visual < mine->count(); ++visual) {
        const int c = mine->logicalIndex(visual);
        if (theirs->visualIndex(c) != visual) theirs->moveSection(theirs->visualIndex(c), visual);
        frozenView_->setColumnHidden(c, visual >= frozen_ || isColumnHidden(c));
        if (!isColumnHidden(c)) frozenView_->setColumnWidth(c, mine->sectionSize(c));
    }
    frozenView_->setVisible(frozen_ > 0 && frozenWidth() > 0);
    placeFrozenView();
}

void DataGrid::placeFrozenView() {
    if (!frozenView_->isVisible() && frozen_ == 0) return;
    const int left = verticalHeader()->isVisible() ? verticalHeader()->width() : 0;
    frozenView_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    frozenView_->setGeometry(left + frameWidth(), frameWidth(), frozenWidth() + 2,
                             viewport()->height() + horizontalHeader()->height());
}

void DataGrid::refreshFooter() { footerBar_->update(); }

void DataGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    placeFrozenView();
}

void DataGrid::updateGeometries() {
    QTableView::updateGeometries();
    placeFrozenView();
    footerBar_->update();
}

QModelIndex DataGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = QTableView::moveCursor(action, modifiers);
    // Home lands on a frozen column; the scrolled part starts from its beginning too.
    if (action == MoveHome && current.isValid() && horizontalHeader()->visualIndex(current.column()) < frozen_) {
        horizontalScrollBar()->setValue(0);
        return current;
    }
    // Moving left under the frozen columns scrolls the cell back into view.
    if (action == MoveLeft && current.isValid() && horizontalHeader()->visualIndex(current.column()) >= frozen_) {
        const int x = visualRect(current).left();
        if (x < frozenWidth()) horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x - frozenWidth());
    }
    return current;
}

void DataGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // A frozen cell is always in view: scroll only up and down for it.
    if (index.isValid() && horizontalHeader()->visualIndex(index.column()) < frozen_) {
        const int x = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(x);
        return;
    }
    QTableView::scrollTo(index, hint);
    if (index.isValid()) {
        const int x = visualRect(index).left();
        if (x < frozenWidth()) horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x - frozenWidth());
    }
}

QVector<int> shownColumns(const QTableView& grid) {
    if (const auto* data = qobject_cast<const DataGrid*>(&grid)) return data->shownColumns();
    QVector<int> columns;
    const QHeaderView* header = grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        if (!grid.isColumnHidden(header->logicalIndex(visual))) columns << header->logicalIndex(visual);
    return columns;
}

}  // namespace kelvor
