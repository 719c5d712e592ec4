#pragma once

#include "store/Database.h"

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <initializer_list>

namespace kelvor {

class Database;

// The rows of a table file, kept as the file's own cell bytes and decoded
// one row at a time as they are visited: a table in memory takes about what
// its file takes, whatever its rows and columns declare.
class TableRows {
public:
    TableRows() = default;
    TableRows(std::initializer_list<QVector<QVariant>> rows);

    qsizetype size() const { return starts_.size(); }
    bool isEmpty() const { return starts_.isEmpty(); }
    // Row i, decoded now.
    QVector<QVariant> operator[](qsizetype i) const;
    TableRows& operator<<(const QVector<QVariant>& row);

    class const_iterator {
    public:
        const_iterator(const TableRows* rows, qsizetype at) : rows_(rows), at_(at) {}
        QVector<QVariant> operator*() const { return (*rows_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

    private:
        const TableRows* rows_;
        qsizetype at_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The encoded cells of row i and how many there are.
    QByteArray cellBytes(qsizetype i) const;
    int width(qsizetype i) const { return widths_[i]; }

private:
    friend TableRows indexedRows(const QByteArray& data, qint64 first, quint32 rows, quint32 columns, const QString& path);
    QByteArray bytes_;       // the cells, one row after another
    QVector<qint64> starts_;  // where each row's cells begin in bytes_
    QVector<int> widths_;     // each row's cell count
};

// One result set as an exchange file: the table's name, its columns in
// table order and the rows. Rows are copied back by position into a table
// of the same layout.
struct TableFile {
    QString table;
    QStringList columns;
    TableRows rows;

    int column(const QString& name) const { return int(columns.indexOf(name)); }
};

TableFile selectTable(Database& db, const QString& table, const QString& sql, std::initializer_list<QVariant> values);
void saveTableFile(const TableFile& file, const QString& path);
// Throws DbError (Refused) for a missing or malformed file, or one beyond
// the bounds of bytes, columns, rows and cells (core/Limits.h).
TableFile loadTableFile(const QString& path);
// The file's bytes, and a table from bytes of either format (`path` names
// the file in messages).
QByteArray tableFileBytes(const TableFile& file);
TableFile tableFileFrom(const QByteArray& data, const QString& path);

// Inserts file rows into `table`: every column, or every column but the
// table's first (its own row number). The table's columns are read and the
// statement prepared once, for all the rows.
class RowInserter {
public:
    RowInserter(Database& db, const QString& table, bool skipFirst);
    void insert(const QVector<QVariant>& row);
    // Many rows, in order, several to a statement: each statement on a table
    // with triggers costs a statement journal of its own, and one statement
    // of many rows costs it once. `progress` hears, before each statement, how
    // many rows are in.
    void insertAll(const QList<QVector<QVariant>>& rows, const std::function<void(qsizetype)>& progress = {});

private:
    int columnsOf(const QVector<QVariant>& row) const;
    Statement prepareFor(int count, int rows);
    Database& db_;
    QString table_;
    QStringList columns_;
    int first_;
    std::optional<Statement> statement_;
    int count_ = -1;  // the columns the prepared statement takes
};

// One row, for a single insert.
void insertRow(Database& db, const QString& table, const QVector<QVariant>& row, bool skipFirst);

}  // namespace kelvor
