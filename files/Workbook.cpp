/*
 * Turns the first worksheet of an Excel file into rows of cell texts, and writes tables out as
 * .xlsx. The first bytes choose the reading path: a zip package is unpacked and parsed here as a
 * stream of XML, anything else goes to a child process whose output xlsSheetFrom decodes. Both
 * paths meet in readWorkbook, which pads the rows to one width. The writing functions share
 * writeBook, which looks after the file on disk, and writeSheet, which fills one sheet. Long loops
 * ask workMayContinue, and a no ends the work as WorkCancelled.
 */
#include "files/Workbook.h"

#include "store/DbError.h"
#include "store/Limits.h"
#include "store/WorkProgress.h"
#include "files/XlsSheet.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QXmlStreamReader>
#include <xlsxwriter.h>
#include <zip.h>

namespace kelvor {

namespace {

DbError unreadable(const QString& path) {
    return DbError(QStringLiteral("无法读取Excel文件，文件已损坏或格式不对：") + path, DbError::Kind::Refused);
}

// `what` is the middle of a sentence, so callers pass a phrase that reads on from the words before
// it and carries the limit's number.
DbError overLimit(const QString& what) { return DbError(QStringLiteral("Excel文件") + what + QStringLiteral("，不能导入。"), DbError::Kind::Refused); }

// One part of the .xlsx package, bounded by its declared and its actual size.
QByteArray zipEntry(zip_t* za, const char* name) {
    // A part that is not in the package comes back as empty bytes, the same as an empty part; the
    // caller decides whether it can do without it.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(za, name, 0, &st) < 0) return {};
    // The declared size refuses a large part before anything is unpacked. It is only what the
    // package says of itself, so the loop below counts the real bytes as well.
    if ((st.valid & ZIP_STAT_SIZE) && qint64(st.size) > limits::kWorkbookPartBytes)
        throw overLimit(QStringLiteral("的内容超过%1MB").arg(limits::kWorkbookPartBytes / (1024 * 1024)));
    zip_file_t* f = zip_fopen(za, name, 0);
    if (!f) return {};
    QByteArray data;
    char buffer[65536];
    zip_int64_t n = 0;
    while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) {
        // Tested before the append, so `data` never grows past the limit, not even by one buffer.
        if (data.size() + n > limits::kWorkbookPartBytes) {
            zip_fclose(f);
            throw overLimit(QStringLiteral("的内容超过%1MB").arg(limits::kWorkbookPartBytes / (1024 * 1024)));
        }
        data.append(buffer, n);
        // Unpacking a large part takes a while: it reports (and may stop) too.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > 0 && !workMayContinue(data.size(), qint64(st.size))) {
            zip_fclose(f);
            throw WorkCancelled();
        }
    }
    zip_fclose(f);
    return data;
}

QString attribute(const QXmlStreamReader& xml, const char* name) {
    return xml.attributes().value(QLatin1String(name)).toString();
}

// "AB12" -> column 27 (0-based), row 11 (0-based). Columns beyond
// kWorkbookColumns and rows beyond kWorkbookRows are refused, not dropped;
// the letters are counted before they are added up, so nothing overflows.
bool cellPosition(const QString& ref, int* row, int* column) {
    qsizetype i = 0;
    while (i < ref.size() && ref[i].isLetter()) ++i;
    // Three letters reach at most ZZZ, which is 18278, so the sum below stays far within an int.
    if (i == 0 || i > 3) {
        if (i > 3) throw overLimit(QStringLiteral("的列数超过%1列").arg(limits::kWorkbookColumns));
        return false;
    }
    int c = 0;
    for (qsizetype k = 0; k < i; ++k) {
        const char16_t u = ref[k].toUpper().unicode();
        // isLetter also accepts letters outside A to Z, which have no place in the sum.
        if (u < 'A' || u > 'Z') return false;
        // Base 26 with digits 1 to 26 and no zero: for "AB", A gives 1, then B gives 1 * 26 + 2 =
        // 28, and taking one off at the end makes it column 27.
        c = c * 26 + (u - 'A' + 1);
    }
    bool ok = false;
    // The whole rest must be a number: "AB" alone or "A1B" fails here, and row 0 is turned away
    // because references count from 1.
    const qint64 r = ref.mid(i).toLongLong(&ok);
    if (!ok || r <= 0) return false;
    if (c > limits::kWorkbookColumns) throw overLimit(QStringLiteral("的列数超过%1列").arg(limits::kWorkbookColumns));
    if (r > limits::kWorkbookRows) throw overLimit(QStringLiteral("的行数超过%1行").arg(limits::kWorkbookRows));
    *row = int(r - 1);
    *column = c - 1;
    return true;
}

QString boundedText(QString text) {
    if (text.size() > limits::kWorkbookCellCharacters)
        throw overLimit(QStringLiteral("中有超过%1个字的单元格").arg(limits::kWorkbookCellCharacters));
    return text;
}


// `computed` may be null. Rows come back ragged, each only as long as its last cell with a value,
// and rows after the last such cell do not appear.
QVector<QStringList> readXlsx(const QString& path, QSet<QPoint>* computed) {
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!za) throw unreadable(path);
    QStringList shared;
    {
        // Cells refer to shared strings by position, so each item is appended in file order, even
        // an empty one. An item may be split into several formatted runs, whose texts are joined:
        // "ab" and "c" become "abc".
        QXmlStreamReader xml(zipEntry(za, "xl/sharedStrings.xml"));
        QString current;
        bool inItem = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("t") && inItem) {
                current += xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
                if (shared.size() >= limits::kWorkbookSharedStrings)
                    throw overLimit(QStringLiteral("中的文字超过%1条").arg(limits::kWorkbookSharedStrings));
                shared << boundedText(current);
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
            // The loop ends at the first sheet that has a relationship id. name() leaves the
            // namespace prefix out, while the attribute is looked up with its prefix.
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) relation = attribute(xml, "r:id");
        }
    }
    // Stays in force when no relationship matches the id found above.
    QString target = QStringLiteral("worksheets/sheet1.xml");
    {
        QXmlStreamReader xml(zipEntry(za, "xl/_rels/workbook.xml.rels"));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship") && attribute(xml, "Id") == relation)
                target = attribute(xml, "Target");
        }
    }
    // A target is either absolute in the package or relative to xl/: "/xl/worksheets/sheet1.xml"
    // and "worksheets/sheet1.xml" both become "xl/worksheets/sheet1.xml", the form in which zip
    // entries are named.
    if (target.startsWith(QLatin1Char('/'))) target = target.mid(1);
    else target = QStringLiteral("xl/") + target;
    const QByteArray sheet = zipEntry(za, target.toUtf8().constData());
    // The archive was opened for reading only, so there is nothing to write back, and `sheet`
    // holds its own copy of the bytes.
    zip_discard(za);
    if (sheet.isEmpty()) throw unreadable(path);

    QVector<QStringList> rows;
    QXmlStreamReader xml(sheet);
    // Position and type are set at a cell's start and used by the elements inside it. A row of -1
    // marks a cell without a usable reference, whose contents are then passed over.
    int row = -1, column = -1;
    QString type;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("c")) {
            if (!cellPosition(attribute(xml, "r"), &row, &column)) row = column = -1;
            type = attribute(xml, "t");
            if (type == QStringLiteral("e") && row >= 0 && computed) computed->insert(QPoint(column, row));
        } else if (xml.name() == QLatin1String("f") && row >= 0) {
            if (computed) computed->insert(QPoint(column, row));  // a formula, whatever value it cached
        } else if ((xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t")) && row >= 0) {
            QString text = boundedText(xml.readElementText());
            // For type "s" the value is an index into `shared`, not the text: "3" stands for the
            // fourth item. An index out of range refuses the whole file, so no cell is silently
            // left wrong.
            if (type == QStringLiteral("s")) {
                bool ok = false;
                const int index = text.toInt(&ok);
                if (!ok || index < 0 || index >= shared.size()) throw unreadable(path);
                text = shared[index];
            }
            // The file leaves out empty rows and cells, so the gaps are filled up to the position:
            // with one row present, a cell in row index 4 adds four rows. cellPosition has already
            // bounded both indexes.
            while (rows.size() <= row) {
                rows << QStringList();
                reportWorkProgress(xml.characterOffset(), sheet.size());
            }
            while (rows[row].size() <= column) rows[row] << QString();
            rows[row][column] = text;
        }
    }
    // Broken or cut-off XML also ends the loop above, so without this test the rows read so far
    // would pass for the whole sheet.
    if (xml.hasError()) throw unreadable(path);
    return rows;
}

// An old .xls workbook, read by the child process kelvor-xls-reader (see
// XlsSheet.h): its output is bounded, its time too, and a stop kills it.
QVector<QStringList> readXls(const QString& path) {
    const QString program = xlsReaderProgram();
    if (program.isEmpty())
        throw DbError(QStringLiteral("无法读取.xls文件：程序目录中缺少kelvor-xls-reader。请把文件另存为.xlsx后再导入。"),
                      DbError::Kind::Refused);
    QProcess reader;
    // Standard output carries the binary cell data, so messages on standard error must not be
    // mixed into it; they are discarded.
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    reader.setStandardErrorFile(QProcess::nullDevice());
    reader.start(program, {path});
    if (!reader.waitForStarted(10000)) throw unreadable(path);
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    // Waits after the kill, so that the child is normally gone before the exception destroys
    // `reader`.
    const auto stop = [&reader] {
        reader.kill();
        reader.waitForFinished(5000);
    };
    while (reader.state() != QProcess::NotRunning) {
        // The short wait sets how soon a cancellation or the time limit is noticed while the child
        // is silent. Draining the output each round also keeps the child from blocking on a full
        // pipe.
        reader.waitForReadyRead(100);
        output += reader.readAllStandardOutput();
        if (output.size() > limits::kWorkbookXlsOutputBytes) {
            stop();
            throw overLimit(QStringLiteral("的内容超过%1MB").arg(limits::kWorkbookXlsOutputBytes / (1024 * 1024)));
        }
        // How far the child has come is not known, so the call reports no progress and serves only
        // to ask whether to stop.
        if (!workMayContinue(0, 1)) {
            stop();
            throw WorkCancelled();
        }
        if (waited.elapsed() > limits::kWorkbookXlsMs) {
            stop();
            throw unreadable(path);
        }
    }
    // The child may write its last bytes and exit between the read in the loop and the test of its
    // state; without this read the end of the sheet would be lost.
    output += reader.readAllStandardOutput();
    if (reader.exitStatus() != QProcess::NormalExit) throw unreadable(path);  // the library failed on the file
    // Code 0 and codes outside the enum match no case and fall through; the test after the switch
    // then refuses the nonzero ones.
    switch (XlsReaderExit(reader.exitCode())) {
    case XlsReaderExit::TooManyRows: throw overLimit(QStringLiteral("的行数超过%1行").arg(limits::kWorkbookRows));
    case XlsReaderExit::TooManyColumns: throw overLimit(QStringLiteral("的列数超过%1列").arg(limits::kWorkbookColumns));
    case XlsReaderExit::TooManyCells:
        throw overLimit(QStringLiteral("的各工作表共超过%1个单元格").arg(qint64(limits::kWorkbookRows) * limits::kWorkbookColumns));
    case XlsReaderExit::TooLargeOrDamaged:
        throw DbError(QStringLiteral("无法读取Excel文件：文件已损坏，或其工作表声明的行列多得超出可以读取的范围：") + path,
                      DbError::Kind::Refused);
    case XlsReaderExit::Unreadable: throw unreadable(path);
    }
    if (reader.exitCode() != 0) throw unreadable(path);
    return xlsSheetFrom(output, path);
}

}  // namespace

// For an .xls file `computed` is left untouched, since the child's output carries texts only.
QVector<QStringList> readWorkbook(const QString& path, QSet<QPoint>* computed) {
    if (!QFileInfo::exists(path)) throw DbError(QStringLiteral("文件丢失：") + path, DbError::Kind::Refused);
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) throw unreadable(path);
    if (probe.size() > limits::kWorkbookFileBytes)
        throw overLimit(QStringLiteral("超过%1MB").arg(limits::kWorkbookFileBytes / (1024 * 1024)));
    // A zip file begins with "PK", so the content decides the format and the file's extension
    // plays no part.
    const QByteArray magic = probe.read(4);
    probe.close();
    QVector<QStringList> rows = magic.startsWith("PK") ? readXlsx(path, computed) : readXls(path);
    // Rows of 2, 0 and 5 cells all end with 5, so callers can index any row by any column of the
    // widest one.
    qsizetype width = 0;
    for (const QStringList& row : rows) width = std::max(width, row.size());
    for (QStringList& row : rows)
        while (row.size() < width) row << QString();
    return rows;
}

void writeWorkbook(const QString& path, const QStringList& headings, const QVector<QStringList>& rows,
                   const QList<int>& textColumns) {
    // The lambda refers to the caller's list, which is enough because it is called only while this
    // call runs.
    writeWorkbook(path, headings, rows, textColumns,
                  [&textColumns](int, int column) { return textColumns.contains(column); });
}

namespace {

// One sheet's cells; false when the work was cancelled.
bool writeSheet(lxw_workbook* book, const QString& name, const QStringList& headings, const QVector<QStringList>& rows,
                const QList<int>& textColumns, const std::function<bool(int row, int column)>& isText) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.toUtf8().constData());
    if (!sheet) return true;  // workbook_close reports it
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* text = workbook_add_format(book);
    // "@" is Excel's number format for text.
    format_set_num_format(text, "@");
    // Widths are in characters, at least 4. Characters above U+2000, Chinese ones among them,
    // count double: "编号A" is 2 + 2 + 1 = 5, plus 2 of margin makes 7.
    QVector<int> widths(headings.size(), 4);
    auto measure = [&widths](int column, const QString& s) {
        int w = 0;
        for (QChar ch : s) w += ch.unicode() > 0x2000 ? 2 : 1;
        widths[column] = std::max(widths[column], w + 2);
    };
    for (int c = 0; c < headings.size(); ++c) {
        worksheet_write_string(sheet, 0, lxw_col_t(c), headings[c].toUtf8().constData(), bold);
        measure(c, headings[c]);
    }
    for (int r = 0; r < rows.size(); ++r) {
        if (!workMayContinue(r, rows.size())) return false;
        // Cells beyond the headings are not written: `widths` has one entry per heading, and
        // measure would index past its end. A shorter row leaves its last cells blank.
        for (int c = 0; c < headings.size() && c < rows[r].size(); ++c) {
            const QString& value = rows[r][c];
            bool number = false;
            const double v = value.toDouble(&number);
            // The text choice comes before the number test, otherwise "007" in a text column would
            // be stored as 7. Data row r lands in sheet row r + 1, below the headings.
            if (isText(r, c))
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), value.toUtf8().constData(), text);
            else if (number)
                worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(c), v, nullptr);
            else if (!value.isEmpty())
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), value.toUtf8().constData(), nullptr);
            measure(c, value);
        }
    }
    // Comes last because the widths are known only once every cell has been measured.
    for (int c = 0; c < headings.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c], textColumns.contains(c) ? text : nullptr);
    return true;
}

// Writes the sheets `fill` adds into a partial file and puts it in place when complete.
void writeBook(const QString& path, const std::function<bool(lxw_workbook*)>& fill) {
    // The partial file lies in the target's own folder, so the final rename does not have to move
    // data between file systems.
    const QString partial = path + QStringLiteral(".part.xlsx");
    QFile::remove(partial);
    lxw_workbook* book = workbook_new(QFile::encodeName(partial).constData());
    if (!book) throw DbError(QStringLiteral("无法写入文件：") + path, DbError::Kind::Refused);
    if (!fill(book)) {
        // Closing is also what frees the book, so it is needed on cancellation too; it writes a
        // file in doing so, which is why the removal follows it.
        workbook_close(book);
        QFile::remove(partial);
        throw WorkCancelled();
    }
    // libxlsxwriter assembles and writes the file here, so a full disk shows up at this point,
    // while the old file is still in place.
    if (workbook_close(book) != LXW_NO_ERROR) {
        QFile::remove(partial);
        throw DbError(QStringLiteral("无法写入文件：") + path, DbError::Kind::Refused);
    }
    // QFile::rename does not overwrite, so the old file has to go first; by now the new one is
    // complete.
    QFile::remove(path);
    if (!QFile::rename(partial, path)) throw DbError(QStringLiteral("无法写入文件：") + path, DbError::Kind::Refused);
}

// A worksheet name Excel takes: no []:*?/\, at most 31 characters, not empty, not used before.
QString sheetName(QString name, QSet<QString>* used) {
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    for (QChar& ch : name)
        if (forbidden.contains(ch)) ch = QLatin1Char('_');
    name = name.trimmed().left(31);
    if (name.isEmpty()) name = QStringLiteral("Sheet");
    QString unique = name;
    // A second "Data" becomes "Data(2)", a third "Data(3)". The name is shortened to make room for
    // the suffix: of 31 characters, 28 stay before "(2)". Lower case is compared because Excel
    // treats "data" and "Data" as the same name.
    for (int n = 2; used->contains(unique.toLower()); ++n) {
        const QString suffix = QStringLiteral("(%1)").arg(n);
        unique = name.left(31 - suffix.size()) + suffix;
    }
    used->insert(unique.toLower());
    return unique;
}

}  // namespace

void writeWorkbook(const QString& path, const QStringList& headings, const QVector<QStringList>& rows,
                   const QList<int>& textColumns, const std::function<bool(int row, int column)>& isText) {
    writeBook(path, [&](lxw_workbook* book) {
        return writeSheet(book, QStringLiteral("Sheet1"), headings, rows, textColumns, isText);
    });
}

void writeWorkbookSheets(const QString& path, const QVector<WorksheetContent>& sheets) {
    writeBook(path, [&](lxw_workbook* book) {
        // One set serves all the sheets, so names are unique across the workbook. A cancellation
        // in any sheet abandons the whole file, including sheets already filled.
        QSet<QString> used;
        for (const WorksheetContent& s : sheets) {
            const auto isText = [&s](int, int column) { return s.textColumns.contains(column); };
            if (!writeSheet(book, sheetName(s.name, &used), s.headings, s.rows, s.textColumns, isText)) return false;
        }
        return true;
    });
}

}  // namespace kelvor
