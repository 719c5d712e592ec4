#include "grid/GridTableModel.h"

#include "scoring/Marks.h"
#include "grid/GridExport.h"

#include <QColor>
#include <QFont>
#include <QLocale>
#include <algorithm>

namespace kelvor {

QCollator GridTableModel::pinyinCollator() {
    QCollator pinyin(QLocale(QLocale::Chinese, QLocale::China));
    pinyin.setNumericMode(true);
    return pinyin;
}

void GridTableModel::setRows(QStringList fields, QStringList titles, QVector<GridRow> rows) {
    beginResetModel();
    fields_ = std::move(fields);
    titles_ = std::move(titles);
    loadedTitles_ = titles_;
    allRows_ = std::move(rows);
    filter_.reset();
    formats_ = QStringList(titles_.size(), QString());
    sortedColumn_ = -1;
    descending_ = false;
    rows_ = allRows_;
    endResetModel();
}

void GridTableModel::setFormat(int column, const QString& format) {
    if (column < 0 || column >= formats_.size() || formats_[column] == format) return;
    formats_[column] = format;
    if (rowCount() > 0) Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
}

void GridTableModel::setTitle(int column, const QString& title) {
    if (column < 0 || column >= titles_.size()) return;
    titles_[column] = title;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void GridTableModel::resetTitlesAndFormats() {
    titles_ = loadedTitles_;
    formats_ = QStringList(titles_.size(), QString());
    if (!titles_.isEmpty()) Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(titles_.size()) - 1);
    if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int GridTableModel::leadingOrder(const GridRow&, const GridRow&, const QCollator&) const { return 0; }

QVariant GridTableModel::rowBackground(const GridRow&) const { return {}; }

void GridTableModel::sortBy(int column, bool descending) {
    if (column < 0 || column >= columnCount()) return;
    beginResetModel();
    const QCollator pinyin = pinyinCollator();
    auto less = [&pinyin](const QVariant& a, const QVariant& b) {
        const bool numbers = a.typeId() != QMetaType::QString && b.typeId() != QMetaType::QString;
        return numbers ? a.toDouble() < b.toDouble() : pinyin.compare(a.toString(), b.toString()) < 0;
    };
    std::stable_sort(allRows_.begin(), allRows_.end(), [&](const GridRow& x, const GridRow& y) {
        if (const int first = leadingOrder(x, y, pinyin)) return first < 0;
        return descending ? less(y.value(column), x.value(column)) : less(x.value(column), y.value(column));
    });
    refilter();
    sortedColumn_ = column;
    descending_ = descending;
    endResetModel();
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void GridTableModel::setRowFilter(std::optional<RecordFilter> filter) {
    beginResetModel();
    filter_ = std::move(filter);
    refilter();
    endResetModel();
}

QString GridTableModel::storedText(const GridRow& row, int column) const {
    const QVariant& v = row.value(column);
    return v.typeId() == QMetaType::Double ? markText(v) : v.toString();
}

void GridTableModel::refilter() {
    rows_.clear();
    for (const GridRow& row : allRows_)
        if (!filter_ || filter_->matches([&](int column) { return storedText(row, column); })) rows_ << row;
}

int GridTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int GridTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(titles_.size()); }

QString GridTableModel::displayText(int row, int column) const {
    const QVariant& v = rows_[row].value(column);
    if (!v.isValid() || v.isNull()) return QString();
    const QString& format = formats_.value(column);
    if (v.typeId() != QMetaType::QString) {
        if (format == QStringLiteral("0.00")) return QString::number(v.toDouble(), 'f', 2);
        if (format == QStringLiteral("0.0000")) return QString::number(v.toDouble(), 'f', 4);  // coefficients
        if (format == QStringLiteral("###,##0.00")) return QLocale(QLocale::English).toString(v.toDouble(), 'f', 2);
    }
    if (v.typeId() == QMetaType::Double) return markText(v);
    return v.toString();
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole: return displayText(index.row(), index.column());
    case Qt::EditRole: return storedText(rows_[index.row()], index.column());  // 85.5, not the 85.50 shown
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    case Qt::BackgroundRole: return rowBackground(rows_[index.row()]);
    default: return {};
    }
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == kColumnKindRole) {
        // What the column stores, from its first value: texts (record numbers, names) stay text in exports.
        for (const GridRow& row : allRows_) {
            const QVariant value = row.value(section);
            if (value.isNull() || !value.isValid()) continue;
            const int type = value.typeId();
            if (type == QMetaType::Double) return int(GridSnapshot::Kind::Real);
            if (type == QMetaType::LongLong || type == QMetaType::Int) return int(GridSnapshot::Kind::Integer);
            return int(GridSnapshot::Kind::Text);
        }
        return {};
    }
    if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (section < 0 || section >= titles_.size()) return {};
    switch (role) {
    case Qt::DisplayRole: return titles_[section];
    case Qt::ForegroundRole:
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
