#pragma once

#include <QString>
#include <QPoint>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <functional>

namespace kelvor {

// The rows of the first worksheet of a workbook as cell texts (row 1 first;
// each row as many cells as the widest row). Reads .xlsx and the older .xls.
// Throws DbError (Refused) when the file cannot be read as a workbook, or
// when it is larger than the limits allow (rows, columns, text), naming the
// limit. Cells that hold a formula or an error value are listed in
// `computed` (x = column, y = row), so that number columns can refuse them.
QVector<QStringList> readWorkbook(const QString& path, QSet<QPoint>* computed = nullptr);

// Writes an .xlsx workbook with one worksheet "Sheet1": a bold heading row,
// then the rows; the columns listed in `textColumns` are written as text
// (record numbers keep every digit), the others as numbers where they read
// as one. The file is replaced only when complete.
void writeWorkbook(const QString& path, const QStringList& headings, const QVector<QStringList>& rows,
                   const QList<int>& textColumns);
// The same, with each cell's type chosen by `isText(row, column)` (row 0 is
// the first row after the headings); `textColumns` still format their
// columns as text for what is typed later.
void writeWorkbook(const QString& path, const QStringList& headings, const QVector<QStringList>& rows,
                   const QList<int>& textColumns, const std::function<bool(int row, int column)>& isText);

// One worksheet of a workbook written with several: its tab's name (cut to
// the 31 characters a sheet name may have, the signs it may not hold
// replaced, made unique), a bold heading row, the rows, the text columns.
struct WorksheetContent {
    QString name;
    QStringList headings;
    QVector<QStringList> rows;
    QList<int> textColumns;
};
void writeWorkbookSheets(const QString& path, const QVector<WorksheetContent>& sheets);

}  // namespace kelvor
