#pragma once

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

// Inserts a file row into `table`: every column, or every column but the
// table's first (its own row number).
void insertRow(Database& db, const QString& table, const QVector<QVariant>& row, bool skipFirst);

}  // namespace kelvor
