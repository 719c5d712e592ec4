#include "grid/GridExport.h"

#include "files/Workbook.h"

#include "store/DbError.h"
#include "grid/DataGrid.h"
#include "links/Gbk.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <optional>
#include <QTableView>
#include <QtEndian>

namespace kelvor {

namespace {

void record(QByteArray& out, quint16 type, const QByteArray& body) {
    char head[4];
    qToLittleEndian<quint16>(type, head);
    qToLittleEndian<quint16>(quint16(body.size()), head + 2);
    out.append(head, 4);
    out.append(body);
}

QByteArray cellHeader(int row, int column) {
    QByteArray b(6, '\0');
    qToLittleEndian<quint16>(quint16(row), b.data());
    qToLittleEndian<quint16>(quint16(column), b.data() + 2);
    qToLittleEndian<quint16>(0, b.data() + 4);  // default cell format
    return b;
}

QString htmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

QByteArray rtfEscaped(const QString& text) {
    QByteArray out;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') out += '\\' + QByteArray(1, char(u));
        else if (u < 128) out += char(u);
        else out += "\\u" + QByteArray::number(qint16(u)) + '?';
    }
    return out;
}

}  // namespace

GridSnapshot snapshotOf(const QTableView& grid) {
    GridSnapshot snap;
    const QAbstractItemModel* model = grid.model();
    const QHeaderView* header = grid.horizontalHeader();
    const QVector<int> columns = shownColumns(grid);
    const auto* data = qobject_cast<const DataGrid*>(&grid);
    for (int c : columns) {
        snap.titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        snap.widths << (grid.isColumnHidden(c) ? 0 : header->sectionSize(c));
        snap.kinds << GridSnapshot::Kind::Text;
    }
    if (data && data->footerShown())
        for (int c : columns) {
            snap.footer << data->footerTextOf(c);
            snap.footerNumbers << footerIsNumber(data->columnFooter(c));
        }
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant shown = model->index(r, columns[i]).data(Qt::DisplayRole);
            row << shown.toString();
        }
        snap.rows << row;
        snap.rowColours << model->index(r, 0).data(Qt::BackgroundRole).value<QColor>();
    }
    // The model says what a column holds; failing that, a column is numeric
    // when every shown value reads as a number.
    for (int i = 0; i < columns.size(); ++i) {
        const QVariant declared = model->headerData(columns[i], Qt::Horizontal, kColumnKindRole);
        if (declared.isValid()) {
            snap.kinds[i] = GridSnapshot::Kind(declared.toInt());
            continue;
        }
        bool integer = !snap.rows.isEmpty(), real = !snap.rows.isEmpty();
        for (const QStringList& row : snap.rows) {
            if (row[i].isEmpty()) continue;
            bool ok = false;
            row[i].toLongLong(&ok);
            integer = integer && ok;
            row[i].toDouble(&ok);
            real = real && ok;
        }
        snap.kinds[i] = integer ? GridSnapshot::Kind::Integer : real ? GridSnapshot::Kind::Real : GridSnapshot::Kind::Text;
    }
    // A grid may carry lines that belong with its table (a report's figures
    // for the whole panel): each becomes a row of its own, in the first cell.
    if (!columns.isEmpty())
        for (const QString& note : grid.property(kExportNotesProperty).toStringList()) {
            QStringList row(columns.size());
            row[0] = note;
            snap.rows << row;
            snap.rowColours << QColor();
        }
    return snap;
}

namespace {

struct FormatEntry {
    const char* extension;
    ExportFormat format;
    const char* label;
};
// In the dialog's order; the first is the Part's spreadsheet format.
constexpr FormatEntry kFormats[] = {{"xls", ExportFormat::Excel, "EXCEL电子表格"},
                                    {"xlsx", ExportFormat::Xlsx, "EXCEL工作簿"},
                                    {"htm", ExportFormat::Html, "HTML网页"},
                                    {"txt", ExportFormat::Text, "文本文件"},
                                    {"csv", ExportFormat::Csv, "CSV"},
                                    {"rtf", ExportFormat::Rtf, "RTF富文本"}};

std::optional<ExportFormat> formatOfSuffix(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QStringLiteral("html")) return ExportFormat::Html;
    for (const FormatEntry& entry : kFormats)
        if (suffix == QLatin1String(entry.extension)) return entry.format;
    return std::nullopt;
}

}  // namespace

QString exportFilters() {
    QStringList filters;
    for (const FormatEntry& entry : kFormats)
        filters << QStringLiteral("%1 (*.%2)").arg(QString::fromUtf8(entry.label), QLatin1String(entry.extension));
    return filters.join(QStringLiteral(";;"));
}

ExportFormat exportFormatFor(QString* fileName, const QString& chosenFilter) {
    if (const auto typed = formatOfSuffix(*fileName)) return *typed;
    // The entry's pattern, "(*.xlsx)", compared whole: "*.xls" is inside it.
    for (const FormatEntry& entry : kFormats)
        if (chosenFilter.contains(QStringLiteral("(*.%1)").arg(QLatin1String(entry.extension)))) {
            *fileName += QLatin1Char('.') + QLatin1String(entry.extension);
            return entry.format;
        }
    return exportFormatFor(fileName);
}

ExportFormat exportFormatFor(QString* fileName) {
    if (const auto typed = formatOfSuffix(*fileName)) return *typed;
    *fileName += QStringLiteral(".xls");
    return ExportFormat::Excel;
}

QByteArray exportText(const GridSnapshot& grid) {
    QStringList lines{grid.titles.join(QLatin1Char('\t'))};
    for (const QStringList& row : grid.rows) lines << row.join(QLatin1Char('\t'));
    if (!grid.footer.isEmpty()) lines << grid.footer.join(QLatin1Char('\t'));
    return toGbk(lines.join(QStringLiteral("\r\n")));
}

QByteArray exportCsv(const GridSnapshot& grid) {
    auto quoted = [](const QStringList& cells) {
        QStringList out;
        for (QString cell : cells) out << QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        return out.join(QLatin1Char(';'));
    };
    QStringList lines{quoted(grid.titles)};
    for (const QStringList& row : grid.rows) lines << quoted(row);
    if (!grid.footer.isEmpty()) lines << quoted(grid.footer);
    return toGbk(lines.join(QStringLiteral("\r\n")));
}

QByteArray exportExcel(const GridSnapshot& grid) {
    QByteArray out;
    QByteArray bof(8, '\0');
    qToLittleEndian<quint16>(0x0010, bof.data() + 2);  // worksheet
    record(out, 0x0809, bof);
    auto label = [&](int r, int c, const QString& text) {
        QByteArray bytes = toGbk(text).left(255);
        QByteArray body = cellHeader(r, c);
        char length[2];
        qToLittleEndian<quint16>(quint16(bytes.size()), length);
        body.append(length, 2);
        body.append(bytes);
        record(out, 0x0204, body);
    };
    for (int c = 0; c < grid.titles.size(); ++c) label(0, c, grid.titles[c]);
    for (int r = 0; r < grid.rows.size(); ++r)
        for (int c = 0; c < grid.titles.size(); ++c) {
            const QString& text = grid.rows[r].value(c);
            const int row = r + 1;
            if (text.isEmpty()) {
                record(out, 0x0201, cellHeader(row, c));
            } else if (grid.kinds[c] == GridSnapshot::Kind::Integer) {
                QByteArray body = cellHeader(row, c);
                char rk[4];
                qToLittleEndian<qint32>(qint32(text.toLongLong() * 4 + 2), rk);
                body.append(rk, 4);
                record(out, 0x027E, body);
            } else if (grid.kinds[c] == GridSnapshot::Kind::Real) {
                QByteArray body = cellHeader(row, c);
                char number[8];
                qToLittleEndian<double>(text.toDouble(), number);
                body.append(number, 8);
                record(out, 0x0203, body);
            } else {
                label(row, c, text);
            }
        }
    // The totals row: sums and counts are numbers, the rest text.
    const int footerRow = int(grid.rows.size()) + 1;
    for (int c = 0; c < grid.footer.size(); ++c) {
        const QString& text = grid.footer[c];
        bool number = false;
        const double value = text.toDouble(&number);
        if (text.isEmpty()) {
            record(out, 0x0201, cellHeader(footerRow, c));
        } else if (grid.footerNumbers.value(c) && number) {
            QByteArray body = cellHeader(footerRow, c);
            char bytes[8];
            qToLittleEndian<double>(value, bytes);
            body.append(bytes, 8);
            record(out, 0x0203, body);
        } else {
            label(footerRow, c, text);
        }
    }
    record(out, 0x000A, QByteArray());
    return out;
}

QByteArray exportHtml(const GridSnapshot& grid) {
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>\n<table border=\"1\" cellspacing=\"0\">\n<tr>");
    for (const QString& title : grid.titles) html += QStringLiteral("<th>") + htmlEscaped(title) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    for (int r = 0; r < grid.rows.size(); ++r) {
        const QColor colour = grid.rowColours.value(r);
        html += colour.isValid() ? QStringLiteral("<tr style=\"background-color:%1\">").arg(colour.name()) : QStringLiteral("<tr>");
        for (const QString& cell : grid.rows[r]) html += QStringLiteral("<td align=\"center\">") + htmlEscaped(cell) + QStringLiteral("</td>");
        html += QStringLiteral("</tr>\n");
    }
    if (!grid.footer.isEmpty()) {
        html += QStringLiteral("<tr>");
        for (const QString& cell : grid.footer) html += QStringLiteral("<th>") + htmlEscaped(cell) + QStringLiteral("</th>");
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body></html>\n");
    return html.toUtf8();
}

QByteArray exportRtf(const GridSnapshot& grid) {
    // A colour table of the row colours; row i uses colour i + 1.
    QByteArray colours = "{\\colortbl;";
    for (const QColor& c : grid.rowColours)
        colours += "\\red" + QByteArray::number(c.isValid() ? c.red() : 255) + "\\green" +
                   QByteArray::number(c.isValid() ? c.green() : 255) + "\\blue" +
                   QByteArray::number(c.isValid() ? c.blue() : 255) + ';';
    colours += '}';
    QByteArray out = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil SimSun;}}" + colours + "\n";
    auto row = [&](const QStringList& cells, int colour) {
        out += "\\trowd";
        for (int c = 0; c < cells.size(); ++c)
            out += (colour > 0 ? "\\clcbpat" + QByteArray::number(colour) : QByteArray()) +
                   "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" + QByteArray::number((c + 1) * 1400);
        for (const QString& cell : cells) out += "\\pard\\intbl\\qc " + rtfEscaped(cell) + "\\cell";
        out += "\\row\n";
    };
    row(grid.titles, 0);
    for (int r = 0; r < grid.rows.size(); ++r) row(grid.rows[r], r + 1);
    if (!grid.footer.isEmpty()) row(grid.footer, 0);
    out += "}\n";
    return out;
}

QString inertCell(const QString& text) {
    static const QString starters = QStringLiteral("=+-@\t\r＝＋－＠");
    if (text.isEmpty() || !starters.contains(text.front())) return text;
    bool number = false;
    text.toDouble(&number);
    return number ? text : QLatin1Char('\'') + text;
}

namespace {

// An .xlsx workbook typed like the .xls export: titles and text columns as
// strings, number columns as numbers, sums and counts of the totals row as
// numbers. Cells are typed strings there, so no text can become a formula.
void writeXlsxExport(const GridSnapshot& grid, const QString& fileName) {
    QVector<QStringList> rows = grid.rows;
    if (!grid.footer.isEmpty()) rows << grid.footer;
    const int footerRow = grid.footer.isEmpty() ? -1 : int(grid.rows.size());
    QList<int> textColumns;
    for (int c = 0; c < grid.kinds.size(); ++c)
        if (grid.kinds[c] == GridSnapshot::Kind::Text) textColumns << c;
    writeWorkbook(fileName, grid.titles, rows, textColumns, [&](int row, int column) {
        if (row == footerRow) return !grid.footerNumbers.value(column);
        return grid.kinds.value(column) == GridSnapshot::Kind::Text;
    });
}

}  // namespace

void writeGridExport(const GridSnapshot& source, ExportFormat format, const QString& fileName) {
    if (format == ExportFormat::Xlsx) {
        writeXlsxExport(source, fileName);
        return;
    }
    // A name such as "=cmd|'/C calc'!A0" must reach the spreadsheet as text, in every format.
    GridSnapshot grid = source;
    for (QString& title : grid.titles) title = inertCell(title);
    for (QStringList& row : grid.rows)
        for (QString& cell : row) cell = inertCell(cell);
    for (QString& cell : grid.footer) cell = inertCell(cell);
    QByteArray bytes;
    switch (format) {
    case ExportFormat::Excel: bytes = exportExcel(grid); break;
    case ExportFormat::Xlsx: break;
    case ExportFormat::Html: bytes = exportHtml(grid); break;
    case ExportFormat::Text: bytes = exportText(grid); break;
    case ExportFormat::Csv: bytes = exportCsv(grid); break;
    case ExportFormat::Rtf: bytes = exportRtf(grid); break;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw DbError(QStringLiteral("无法写入文件：") + fileName, DbError::Kind::Refused);
}

}  // namespace kelvor
