#pragma once

#include "core/Database.h"

#include <optional>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <initializer_list>

namespace kelvor {

class Database;

// One result set as an exchange file: the table's name, its columns in
// table order and the rows, as self-describing JSON. Rows are copied back by
// position into a table of the same layout.
struct TableFile {
    QString table;
    QStringList columns;
    QVector<QVector<QVariant>> rows;

    int column(const QString& name) const { return int(columns.indexOf(name)); }
};

TableFile selectTable(Database& db, const QString& table, const QString& sql, std::initializer_list<QVariant> values);
void saveTableFile(const TableFile& file, const QString& path);
// Throws DbError (Refused) for a missing or malformed file.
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

private:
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
