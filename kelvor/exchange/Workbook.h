#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

// The rows of the first worksheet of a workbook as cell texts (row 1 first;
// each row as many cells as the widest row). Reads .xlsx and the older .xls.
// Throws DbError (Refused) when the file cannot be read as a workbook.
QVector<QStringList> readWorkbook(const QString& path);

// Writes an .xlsx workbook with one worksheet "Sheet1": a bold heading row,
// then the rows; the columns listed in `textColumns` are written as text
// (record numbers keep every digit), the others as numbers where they read
// as one. The file is replaced only when complete.
void writeWorkbook(const QString& path, const QStringList& headings, const QVector<QStringList>& rows,
                   const QList<int>& textColumns);

}  // namespace kelvor
