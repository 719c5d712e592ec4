#pragma once

#include "kelvor/gridtools/RecordFilter.h"
#include "kelvor/workbench/Results.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace kelvor {

// The results grid's rows in memory: display formats per column, the row
// colour of each subject, and sorting by subject first and one column second.
class ResultsModel : public QAbstractTableModel, public FilterableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The record filter: rows it does not match are hidden until it is lifted.
    QStringList filterFields() const override { return table_.fields; }
    void setRowFilter(std::optional<RecordFilter> filter) override;

    void setTable(ResultsTable table, QStringList subjects);
    const ResultsTable& table() const { return table_; }

    void setFormat(int column, const QString& format);
    QString format(int column) const { return formats_.value(column); }
    void setTitle(int column, const QString& title);

    // Sorts by subject ascending, then by `column`; marks that column's title.
    void sortBy(int column, bool descending);
    int sortedColumn() const { return sortedColumn_; }
    bool sortedDescending() const { return descending_; }

    QString displayText(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void refilter();
    QString storedText(const QVector<QVariant>& row, int column) const;

    ResultsTable table_;
    QVector<QVector<QVariant>> allRows_;
    std::optional<RecordFilter> filter_;
    QStringList subjects_;
    QStringList formats_;
    int sortedColumn_ = -1;
    bool descending_ = false;
};

}  // namespace kelvor
