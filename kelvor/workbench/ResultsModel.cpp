/*
 * Serves interview results to a grid view, grouped by the subject in column 0. allRows_ holds the
 * loaded rows in their sorted order, and table_.rows holds those that pass the current filter,
 * which is what the view sees. Sorting works on allRows_ and refilter then rebuilds the visible
 * rows, so a filter survives a sort and removing it brings the rows back in sorted order. Titles
 * and number formats can change separately without moving rows.
 */
#include "kelvor/workbench/ResultsModel.h"

#include "kelvor/gridtools/GridExport.h"

#include <QCollator>
#include <QLocale>

#include "core/Marks.h"

#include <QColor>
#include <QFont>
#include <algorithm>

namespace kelvor {

namespace {

QCollator chineseCollator() {
    QCollator pinyin(QLocale(QLocale::Chinese, QLocale::China));
    // Digits inside text compare by value, so 岗位2 comes before 岗位10.
    pinyin.setNumericMode(true);
    return pinyin;
}

}  // namespace

// Starts afresh: filter, formats and sort mark from the previous table are dropped. Rows and
// subjects are ordered with the same collator, because the row colours depend on a subject's place
// in subjects_.
void ResultsModel::setTable(ResultsTable table, QStringList subjects) {
    beginResetModel();
    table_ = std::move(table);
    allRows_ = table_.rows;
    // Subjects in pinyin order; each subject's rows stay in the order loaded.
    const QCollator pinyin = chineseCollator();
    std::stable_sort(allRows_.begin(), allRows_.end(), [&pinyin](const auto& x, const auto& y) {
        return pinyin.compare(x.value(0).toString(), y.value(0).toString()) < 0;
    });
    table_.rows = allRows_;
    filter_.reset();
    subjects_ = std::move(subjects);
    std::stable_sort(subjects_.begin(), subjects_.end(),
                     [&pinyin](const QString& a, const QString& b) { return pinyin.compare(a, b) < 0; });
    formats_ = QStringList(table_.titles.size(), QString());
    sortedColumn_ = -1;
    descending_ = false;
    endResetModel();
}

void ResultsModel::setFormat(int column, const QString& format) {
    if (column < 0 || column >= formats_.size()) return;
    formats_[column] = format;
    Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
}

void ResultsModel::setTitle(int column, const QString& title) {
    if (column < 0 || column >= table_.titles.size()) return;
    table_.titles[column] = title;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void ResultsModel::sortBy(int column, bool descending) {
    if (column < 0 || column >= columnCount()) return;
    beginResetModel();
    // Chinese text in the order a Chinese reader expects (pinyin), numbers as numbers.
    const QCollator pinyin = chineseCollator();
    auto less = [&pinyin](const QVariant& a, const QVariant& b) {
        // Two values that are not text compare as numbers, 9 before 10; an empty one counts as 0.
        // If either is text, both are compared as text.
        const bool numbers = a.typeId() != QMetaType::QString && b.typeId() != QMetaType::QString;
        return numbers ? a.toDouble() < b.toDouble() : pinyin.compare(a.toString(), b.toString()) < 0;
    };
    std::stable_sort(allRows_.begin(), allRows_.end(), [&](const auto& x, const auto& y) {
        // The subject comes first and in ascending order whatever the direction, so sorting moves
        // rows only within their subject.
        if (const int bySubject = pinyin.compare(x[0].toString(), y[0].toString())) return bySubject < 0;
        // Descending swaps the arguments instead of negating the result: equal rows must compare
        // false both ways for std::stable_sort, and so they keep their previous order.
        return descending ? less(y[column], x[column]) : less(x[column], y[column]);
    });
    refilter();
    sortedColumn_ = column;
    descending_ = descending;
    endResetModel();
    // The whole header is announced, since the mark leaves one column and appears on another.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void ResultsModel::setRowFilter(std::optional<RecordFilter> filter) {
    beginResetModel();
    filter_ = std::move(filter);
    refilter();
    endResetModel();
}

// The text that filters and editing see, independent of the column's display format. A column
// beyond the row's cells gives an empty text.
QString ResultsModel::storedText(const QVector<QVariant>& row, int column) const {
    const QVariant& v = row.value(column);
    return v.typeId() == QMetaType::Double ? markText(v) : v.toString();
}

// Rebuilds the visible rows from allRows_ in their present order. Callers must wrap it in a model
// reset, because it changes the row count without telling the view.
void ResultsModel::refilter() {
    table_.rows.clear();
    for (const auto& row : allRows_)
        if (!filter_ || filter_->matches([&](int column) { return storedText(row, column); })) table_.rows << row;
}

int ResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(table_.rows.size()); }

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(table_.titles.size());
}

QString ResultsModel::displayText(int row, int column) const {
    const QVariant& v = table_.rows[row][column];
    // Tested before formatting, so that a missing mark stays blank instead of showing 0.00.
    if (!v.isValid() || v.isNull()) return QString();
    // With the format 0.00 an integer 85 shows as 85.00; text is left as it is, and other formats
    // have no effect here.
    if (formats_.value(column) == QStringLiteral("0.00") && v.typeId() != QMetaType::QString)
        return QString::number(v.toDouble(), 'f', 2);
    if (v.typeId() == QMetaType::Double) return markText(v);
    return v.toString();
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole: return displayText(index.row(), index.column());
    case Qt::EditRole: return storedText(table_.rows[index.row()], index.column());  // 85.5, not the 85.50 shown
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    case Qt::BackgroundRole: {
        // Rows alternate in colour from one subject to the next.
        const qsizetype at = subjects_.indexOf(table_.rows[index.row()][0].toString());
        // Even places in subjects_ are green and odd ones grey; a subject not in the list is at -1
        // and turns grey as well.
        return at >= 0 && at % 2 == 0 ? QColor(192, 220, 192) : QColor(192, 192, 192);
    }
    default: return {};
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Reads allRows_ rather than the visible rows, so filtering does not change a column's kind.
    // Empty cells are passed over, and a column with no values gives no kind. Handled before the
    // range check because row.value returns an invalid value for a bad section.
    if (orientation == Qt::Horizontal && role == kColumnKindRole) {
        // What the column stores, from its first value: texts (record numbers, names) stay text in exports.
        for (const QVector<QVariant>& row : allRows_) {
            const QVariant value = row.value(section);
            if (value.isNull() || !value.isValid()) continue;
            const int type = value.typeId();
            if (type == QMetaType::Double) return int(GridSnapshot::Kind::Real);
            if (type == QMetaType::LongLong || type == QMetaType::Int) return int(GridSnapshot::Kind::Integer);
            return int(GridSnapshot::Kind::Text);
        }
        return {};
    }
    // Row headers number the visible rows from 1, whatever the sort or filter.
    if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (section < 0 || section >= table_.titles.size()) return {};
    switch (role) {
    case Qt::DisplayRole: return table_.titles[section];
    case Qt::ForegroundRole:
        // Red marks an ascending sort and blue a descending one. sortedColumn_ is -1 after
        // loading, so no column is marked then.
        if (section == sortedColumn_) return QColor(descending_ ? Qt::blue : Qt::red);
        return {};
    case Qt::FontRole:
        if (section == sortedColumn_) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default: return {};
    }
}

}  // namespace kelvor
