#pragma once

#include <Qt>

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>

class QTableView;

namespace kelvor {

// What a grid shows, for its export and print: the shown columns in grid
// order (a column shown with width 0 counts; a hidden one does not), the
// title row, every row as displayed (formats, sort and filter applied) and
// the totals row when the grid shows one.
struct GridSnapshot {
    enum class Kind { Text, Integer, Real };
    QStringList titles;
    QVector<Kind> kinds;
    QVector<int> widths;
    QVector<QStringList> rows;
    QVector<QColor> rowColours;  // cell background of each row
    QStringList footer;          // the totals row; empty when the grid has none
    QVector<bool> footerNumbers; // which totals are numbers (sums and counts)
};

GridSnapshot snapshotOf(const QTableView& grid);

// The grid property (a QStringList) of lines an export adds after the rows,
// each in a row of its own.
inline constexpr char kExportNotesProperty[] = "exportNotes";

enum class ExportFormat { Excel, Xlsx, Html, Text, Csv, Rtf };

// The file dialog's filter entries, one per format.
QString exportFilters();
// The file's format by its extension; an unknown one is the spreadsheet
// format, and its extension is appended.
ExportFormat exportFormatFor(QString* fileName);
// A typed extension of a known format wins ("results.csv" is CSV whatever
// entry is chosen); otherwise the dialog's chosen filter entry ("CSV
// (*.csv)") decides, and the name gets that format's extension.
ExportFormat exportFormatFor(QString* fileName, const QString& chosenFilter);

// A model may say what its columns hold (headerData with this role gives a
// GridSnapshot::Kind as int), so that exports type cells by their data, not
// by the text shown: a 12-digit record number stays text.
inline constexpr int kColumnKindRole = Qt::UserRole + 41;

QByteArray exportText(const GridSnapshot& grid);   // tab-separated, CR LF between rows, GBK
QByteArray exportCsv(const GridSnapshot& grid);    // ";"-separated, every cell quoted, GBK
QByteArray exportExcel(const GridSnapshot& grid);  // BIFF worksheet: BOF, BLANK/RK/NUMBER/LABEL, EOF
QByteArray exportHtml(const GridSnapshot& grid);   // one table with the row colours, UTF-8
QByteArray exportRtf(const GridSnapshot& grid);    // one table with the row colours

// Writes the grid in the format, replacing the file only when complete.
// Every cell and title is written inert (see inertCell).
void writeGridExport(const GridSnapshot& grid, ExportFormat format, const QString& fileName);

// A text that a spreadsheet would take as a formula (it begins with = + - @,
// a tab or a line break, and is not a plain number) gets a leading
// apostrophe, so that it stays text.
QString inertCell(const QString& text);

}  // namespace kelvor
