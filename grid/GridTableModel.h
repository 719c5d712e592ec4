#pragma once

#include "grid/RecordFilter.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace kelvor {

using GridRow = QVector<QVariant>;

// The rows of a result grid in memory: one field name and title per column,
// a display format per column ("0.00" shows two decimals), local sorting by
// a title click (Chinese text in pinyin order, numbers as numbers) and the
// record filter (rows it does not match are left out until it is lifted).
class GridTableModel : public QAbstractTableModel, public FilterableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(QStringList fields, QStringList titles, QVector<GridRow> rows);
    const QStringList& fields() const { return fields_; }
    const QStringList& titles() const { return titles_; }
    // The row as stored (the rows shown, in the order shown).
    const GridRow& row(int r) const { return rows_[r]; }

    void setFormat(int column, const QString& format);
    QString format(int column) const { return formats_.value(column); }
    void setTitle(int column, const QString& title);
    // Every column's title and format as loaded, before any layout renamed them.
    void resetTitlesAndFormats();

    // Sorts the rows by `column`, after any leading order of the grid; marks
    // that column's title (blue descending, red ascending, bold).
    void sortBy(int column, bool descending);
    int sortedColumn() const { return sortedColumn_; }
    bool sortedDescending() const { return descending_; }

    QString displayText(int row, int column) const;

    QStringList filterFields() const override { return fields_; }
    void setRowFilter(std::optional<RecordFilter> filter) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Chinese text as a Chinese reader orders it, digits as numbers.
    static QCollator pinyinCollator();

protected:
    // A grid may keep its rows grouped by a first key (negative: a before b).
    virtual int leadingOrder(const GridRow& a, const GridRow& b, const QCollator& pinyin) const;
    virtual QVariant rowBackground(const GridRow& row) const;
    // The loaded rows in their new order, for a grid that orders them on loading.
    QVector<GridRow>& allRows() { return allRows_; }

private:
    void refilter();
    QString storedText(const GridRow& row, int column) const;

    QStringList fields_;
    QStringList titles_;
    QStringList loadedTitles_;
    QVector<GridRow> allRows_;
    QVector<GridRow> rows_;
    std::optional<RecordFilter> filter_;
    QStringList formats_;
    int sortedColumn_ = -1;
    bool descending_ = false;
};

}  // namespace kelvor
