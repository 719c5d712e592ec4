#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

// Old .xls workbooks are read by FreeXL in a child process of their own
// (kelvor-xls-reader), limited in memory and time: a hostile file that makes
// the library read past its buffers or allocate without end can only end
// that process, never reach Kelvor's memory. The child checks the declared
// size of every worksheet before any cell is loaded, then writes the first
// worksheet's cells to its standard output in this form:
//   "KXLS", rows (4 bytes), columns (2 bytes), then each cell in row order
//   as its UTF-8 text's length (4 bytes) and the text; little-endian.
// Numbers are already texts there, as the .xlsx reader gives them.

// The child's exit codes besides 0.
enum class XlsReaderExit : int {
    Unreadable = 1,
    TooManyRows = 2,
    TooManyColumns = 3,
    TooManyCells = 4,  // all worksheets together (the library loads every one), or beyond the memory bound
    TooLargeOrDamaged = 5,  // the library failed inside: what the file declares is beyond the memory bound, or it is damaged
};

// The child's work: reads `path`, writes the first worksheet to `out` (a
// C stream), returns the exit code.
int writeXlsSheet(const QString& path, FILE* out);

// The parent's: the rows of a child's output; throws DbError (Refused) for
// output that is not whole or over the limits.
QVector<QStringList> xlsSheetFrom(const QByteArray& output, const QString& path);

// Where kelvor-xls-reader is: beside the program, else in the build's
// program folder. Empty when neither has it.
QString xlsReaderProgram();

}  // namespace kelvor
