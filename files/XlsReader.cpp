// The child's side of the .xls reader: FreeXL, linked into
// kelvor-xls-reader (and the fuzzer) only, never into the programs.
#include "files/XlsSheet.h"

#include "store/Limits.h"

#include <QFile>
#include <QtEndian>
#include <cstdio>
#include <freexl.h>

namespace kelvor {

namespace {

void putCount(FILE* out, quint32 n) {
    char b[4];
    qToLittleEndian<quint32>(n, b);
    std::fwrite(b, 1, 4, out);
}

QString cellText(const FreeXL_CellValue& cell) {
    switch (cell.type) {
    case FREEXL_CELL_INT: return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE: return QString::number(cell.value.double_value, 'g', 15);
    case FREEXL_CELL_NULL: return QString();
    default:
        return cell.value.text_value ? QString::fromUtf8(cell.value.text_value).left(limits::kWorkbookCellCharacters + 1)
                                     : QString();
    }
}

// Every worksheet's declared size, from the file's metadata alone: the
// library allocates the cells of all of them when it opens the file.
int checkDeclaredSizes(const QByteArray& path) {
    // The library allocates every worksheet's declared cells even when it
    // opens for metadata only: under the process's memory bound a workbook
    // that declares far more than any roster fails here, as too large.
    const void* info = nullptr;
    const int opened = freexl_open_info(path.constData(), &info);
    if (opened != FREEXL_OK) {
        if (info) freexl_close(info);
        return int(opened == FREEXL_INSUFFICIENT_MEMORY ? XlsReaderExit::TooManyCells : XlsReaderExit::Unreadable);
    }
    unsigned int sheets = 0;
    int verdict = 0;
    // Opened, yet without worksheets to tell of: the library gave up inside,
    // out of memory for what the file declares, or on a damaged file.
    if (freexl_get_info(info, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        verdict = int(XlsReaderExit::TooLargeOrDamaged);
    qint64 cells = 0;
    for (unsigned int s = 0; verdict == 0 && s < sheets; ++s) {
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(info, static_cast<unsigned short>(s)) != FREEXL_OK ||
            freexl_worksheet_dimensions(info, &rows, &columns) != FREEXL_OK) {
            verdict = int(XlsReaderExit::Unreadable);
            break;
        }
        if (s == 0 && rows > unsigned(limits::kWorkbookRows)) verdict = int(XlsReaderExit::TooManyRows);
        if (s == 0 && columns > limits::kWorkbookColumns) verdict = int(XlsReaderExit::TooManyColumns);
        cells += qint64(rows) * columns;
        if (verdict == 0 && cells > qint64(limits::kWorkbookRows) * limits::kWorkbookColumns)
            verdict = int(XlsReaderExit::TooManyCells);
    }
    freexl_close(info);
    return verdict;
}

}  // namespace

int writeXlsSheet(const QString& path, FILE* out) {
    const QByteArray name = QFile::encodeName(path);
    if (const int verdict = checkDeclaredSizes(name)) return verdict;
    const void* handle = nullptr;
    const int opened = freexl_open(name.constData(), &handle);
    if (opened != FREEXL_OK) {
        if (handle) freexl_close(handle);
        return int(opened == FREEXL_INSUFFICIENT_MEMORY ? XlsReaderExit::TooManyCells : XlsReaderExit::Unreadable);
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
        freexl_close(handle);
        return int(XlsReaderExit::Unreadable);
    }
    std::fwrite("KXLS", 1, 4, out);
    putCount(out, rows);
    char b[2];
    qToLittleEndian<quint16>(columns, b);
    std::fwrite(b, 1, 2, out);
    for (unsigned int r = 0; r < rows; ++r)
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            const QByteArray text =
                freexl_get_cell_value(handle, r, c, &cell) == FREEXL_OK ? cellText(cell).toUtf8() : QByteArray();
            putCount(out, quint32(text.size()));
            std::fwrite(text.constData(), 1, size_t(text.size()), out);
        }
    freexl_close(handle);
    return std::fflush(out) == 0 ? 0 : int(XlsReaderExit::Unreadable);
}

}  // namespace kelvor
