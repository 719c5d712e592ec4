/*
 * Reads xlsx and xls files into rows of strings and writes such rows to a new xlsx file.
 * readWorkbook() chooses the reader by the file's first bytes, not its extension, and pads the
 * rows to one width. xlsx is read straight from the XML parts inside the zip archive, xls through
 * FreeXL. Writing goes to a partial file beside the target, which takes its place only after the
 * workbook has closed without error.
 */
#include "kelvor/exchange/Workbook.h"

#include "core/DbError.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <freexl.h>
#include <xlsxwriter.h>
#include <zip.h>

namespace kelvor {

namespace {

DbError unreadable(const QString& path) {
    return DbError(QStringLiteral("无法读取Excel文件，文件已损坏或格式不对：") + path, DbError::Kind::Refused);
}

// An entry that cannot be opened gives empty bytes, the same as an empty one. A workbook may lack
// shared strings, so only the sheet itself is tested for this by the caller.
QByteArray zipEntry(zip_t* za, const char* name) {
    zip_file_t* f = zip_fopen(za, name, 0);
    if (!f) return {};
    QByteArray data;
    char buffer[65536];
    zip_int64_t n = 0;
    while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) data.append(buffer, n);
    zip_fclose(f);
    return data;
}

QString attribute(const QXmlStreamReader& xml, const char* name) {
    return xml.attributes().value(QLatin1String(name)).toString();
}

// "AB12" -> column 27 (0-based: 27), row 11 (0-based).
bool cellPosition(const QString& ref, int* row, int* column) {
    // The letters are base 26 digits with A as 1: for "AB" c goes 0, 1, 1 * 26 + 2 = 28, which
    // becomes column 27.
    int c = 0, i = 0;
    while (i < ref.size() && ref[i].isLetter()) c = c * 26 + (ref[i++].toUpper().unicode() - 'A' + 1);
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (!ok || c == 0 || r <= 0) return false;
    *row = r - 1;
    *column = c - 1;
    return true;
}

// Fifteen digits hide the binary rounding: 0.1 + 0.2 gives 0.3, not 0.30000000000000004.
QString plainNumber(double v) { return QString::number(v, 'g', 15); }

QVector<QStringList> readXlsx(const QString& path) {
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!za) throw unreadable(path);
    QStringList shared;
    {
        QXmlStreamReader xml(zipEntry(za, "xl/sharedStrings.xml"));
        QString current;
        bool inItem = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("t") && inItem) {
                // Text in several formats comes as several t elements within one si; they are
                // joined into one string.
                current += xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
                // Added even when empty, because cells refer to these strings by position.
                shared << current;
                inItem = false;
            }
        }
    }
    // The first worksheet the workbook lists, through its relationship.
    QString relation;
    {
        QXmlStreamReader xml(zipEntry(za, "xl/workbook.xml"));
        while (!xml.atEnd() && relation.isEmpty()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) relation = attribute(xml, "r:id");
        }
    }
    QString target = QStringLiteral("worksheets/sheet1.xml");
    {
        QXmlStreamReader xml(zipEntry(za, "xl/_rels/workbook.xml.rels"));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship") && attribute(xml, "Id") == relation)
                target = attribute(xml, "Target");
        }
    }
    // A target with a leading slash counts from the archive's root, where entry names have no
    // slash; any other counts from xl/. The default becomes xl/worksheets/sheet1.xml.
    if (target.startsWith(QLatin1Char('/'))) target = target.mid(1);
    else target = QStringLiteral("xl/") + target;
    const QByteArray sheet = zipEntry(za, target.toUtf8().constData());
    // Closed before the checks below can throw, so no path leaves the archive open.
    zip_discard(za);
    if (sheet.isEmpty()) throw unreadable(path);

    QVector<QStringList> rows;
    QXmlStreamReader xml(sheet);
    int row = -1, column = -1;
    QString type;
    // A sheet may leave out empty cells, so each value is placed by its cell's reference and the
    // gaps are filled with empty strings.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("c")) {
            // Without a usable reference row becomes -1, and the value is skipped instead of
            // landing in the previous cell.
            if (!cellPosition(attribute(xml, "r"), &row, &column)) row = column = -1;
            type = attribute(xml, "t");
        } else if ((xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t")) && row >= 0) {
            QString text = xml.readElementText();
            // For type s the value is an index into the shared strings; value() gives an empty
            // string when it is out of range.
            if (type == QStringLiteral("s")) text = shared.value(text.toInt());
            // Rows and columns are created up to the referenced cell, so one far-off reference
            // could claim much memory; cells past these bounds are dropped.
            if (row > 100000 || column > 200) continue;
            while (rows.size() <= row) rows << QStringList();
            while (rows[row].size() <= column) rows[row] << QString();
            rows[row][column] = text;
        }
    }
    if (xml.hasError()) throw unreadable(path);
    return rows;
}

QVector<QStringList> readXls(const QString& path) {
    const void* handle = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &handle) != FREEXL_OK) {
        // A failed open can still leave a handle, which has to be closed too.
        if (handle) freexl_close(handle);
        throw unreadable(path);
    }
    QVector<QStringList> rows;
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_select_active_worksheet(handle, 0) == FREEXL_OK &&
        freexl_worksheet_dimensions(handle, &rowCount, &columnCount) == FREEXL_OK) {
        for (unsigned int r = 0; r < rowCount; ++r) {
            QStringList row;
            for (unsigned short c = 0; c < columnCount; ++c) {
                FreeXL_CellValue cell;
                QString text;
                if (freexl_get_cell_value(handle, r, c, &cell) == FREEXL_OK) {
                    switch (cell.type) {
                    case FREEXL_CELL_INT: text = QString::number(cell.value.int_value); break;
                    case FREEXL_CELL_DOUBLE: text = plainNumber(cell.value.double_value); break;
                    case FREEXL_CELL_NULL: break;
                    default: text = QString::fromUtf8(cell.value.text_value); break;
                    }
                }
                row << text;
            }
            rows << row;
        }
    }
    freexl_close(handle);
    return rows;
}

}  // namespace

QVector<QStringList> readWorkbook(const QString& path) {
    if (!QFileInfo::exists(path)) throw DbError(QStringLiteral("文件丢失：") + path, DbError::Kind::Refused);
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) throw unreadable(path);
    const QByteArray magic = probe.read(4);
    probe.close();
    // PK opens a zip archive, which is what an xlsx file is.
    QVector<QStringList> rows = magic.startsWith("PK") ? readXlsx(path) : readXls(path);
    qsizetype width = 0;
    for (const QStringList& row : rows) width = std::max(width, row.size());
    for (QStringList& row : rows)
        while (row.size() < width) row << QString();
    return rows;
}

void writeWorkbook(const QString& path, const QStringList& headings, const QVector<QStringList>& rows,
                   const QList<int>& textColumns) {
    const QString partial = path + QStringLiteral(".part.xlsx");
    QFile::remove(partial);
    lxw_workbook* book = workbook_new(QFile::encodeName(partial).constData());
    if (!book) throw DbError(QStringLiteral("无法写入文件：") + path, DbError::Kind::Refused);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Sheet1");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* text = workbook_add_format(book);
    format_set_num_format(text, "@");
    QVector<int> widths(headings.size(), 4);
    auto measure = [&widths](int column, const QString& s) {
        int w = 0;
        // Characters above U+2000, Chinese among them, count as two wide: 姓名 measures 4 + 2 = 6,
        // above the starting width of 4.
        for (QChar ch : s) w += ch.unicode() > 0x2000 ? 2 : 1;
        widths[column] = std::max(widths[column], w + 2);
    };
    for (int c = 0; c < headings.size(); ++c) {
        worksheet_write_string(sheet, 0, lxw_col_t(c), headings[c].toUtf8().constData(), bold);
        measure(c, headings[c]);
    }
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < headings.size() && c < rows[r].size(); ++c) {
            const QString& value = rows[r][c];
            bool number = false;
            const double v = value.toDouble(&number);
            if (textColumns.contains(c))
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), value.toUtf8().constData(), text);
            else if (number)
                worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(c), v, nullptr);
            else if (!value.isEmpty())
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), value.toUtf8().constData(), nullptr);
            measure(c, value);
        }
    // The text format is set on the whole column, so cells filled in later are text as well.
    for (int c = 0; c < headings.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c], textColumns.contains(c) ? text : nullptr);
    // libxlsxwriter writes the file in this call, so disk errors show here.
    if (workbook_close(book) != LXW_NO_ERROR) {
        QFile::remove(partial);
        throw DbError(QStringLiteral("无法写入文件：") + path, DbError::Kind::Refused);
    }
    // QFile::rename does not replace an existing file, so the old one is removed first, once the
    // new one is complete.
    QFile::remove(path);
    if (!QFile::rename(partial, path)) throw DbError(QStringLiteral("无法写入文件：") + path, DbError::Kind::Refused);
}

}  // namespace kelvor
