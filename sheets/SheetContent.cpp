/*
 * Turns a score sheet into text that a seal can carry and turns that text back into a sheet.
 * printedContent cuts the input down to what a print mode needs, with its marks already formatted;
 * printedAsText and tableText write the mode and the table; sheetContentOf reads both from a
 * sealed sheet and yields a content that scoreSheet can lay out again. The row letters and mode
 * words are a format shared by writer and reader, so they must change together. sheetCellName
 * describes a cell of such a sheet in words and relies on the row layout that ScoreSheet.cpp gives
 * it.
 */
#include "sheets/SheetContent.h"

#include "scoring/Marks.h"

namespace kelvor {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

QString printed(const QVariant& mark) { return markText(mark); }
QVariant asMark(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

QString escaped(QString cell) {
    // The backslash must come first. Done last, it would double the backslashes just put before |
    // and ;, and rowsOf would then split the cell there.
    cell.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    cell.replace(QLatin1Char('|'), QStringLiteral("\\|"));
    cell.replace(QLatin1Char(';'), QStringLiteral("\\;"));
    return cell;
}

QString rowText(const QStringList& cells) {
    QStringList out;
    for (const QString& c : cells) out << escaped(c);
    return out.join(QLatin1Char('|'));
}

QVector<QStringList> rowsOf(const QString& text) {
    // Starts with one row of one empty cell, so last() is valid from the first character on; an
    // empty text yields just that row.
    QVector<QStringList> rows{QStringList{QString()}};
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // An escaped character is taken as it is, without its backslash: a\|b|c gives the cells
        // a|b and c. A backslash at the very end is kept as text.
        if (ch == QLatin1Char('\\') && i + 1 < text.size()) {
            rows.last().last() += text[++i];
        } else if (ch == QLatin1Char('|')) {
            rows.last() << QString();
        } else if (ch == QLatin1Char(';')) {
            rows << QStringList{QString()};
        } else {
            rows.last().last() += ch;
        }
    }
    return rows;
}

}  // namespace

SheetContent printedContent(const ScoreSheetInput& in, PrintMode mode, int item, const QString& itemName) {
    SheetContent content;
    content.mode = mode;
    content.itemName = mode == PrintMode::SingleItem ? itemName : QString();
    ScoreSheetInput& out = content.input;
    out.interviewName = in.interviewName;
    out.subject = in.subject;
    out.candidateNumber = in.candidateNumber;
    out.printDate = in.printDate;
    if (mode == PrintMode::FullDetail) {
        out.grid = in.grid;
        out.judges = in.judges;
        if (in.results)
            out.results = ScoreSheetInput::Results{printed(in.results->highest), printed(in.results->lowest),
                                                   printed(in.results->finalMark), printed(in.results->structureMark)};
        // The items' judge marks stay out, because the detail sheet takes those from the grid.
        for (const ScoreSheetInput::ItemResult& i : in.items)
            out.items.push_back({printed(i.highest), printed(i.lowest), printed(i.finalMark), {}});
        return content;
    }
    // A summary sheet prints the number of judges' columns, their numbers and one row of marks.
    out.grid = QVector<QStringList>(in.grid.size(), QStringList());
    // In single-item mode only the judges' numbers are kept: their totals are not on that sheet.
    for (const ScoreSheetInput::JudgeMark& m : in.judgeMarks)
        out.judgeMarks.push_back(
            {m.number, mode == PrintMode::TotalMarks && m.total.toDouble() > 0 ? QVariant(printed(m.total)) : QVariant()});
    if (mode == PrintMode::TotalMarks) {
        if (in.results)
            out.results = ScoreSheetInput::Results{printed(in.results->highest), printed(in.results->lowest),
                                                   printed(in.results->finalMark), QVariant()};
    } else if (!in.items.isEmpty()) {
        // Uses the same clamp as summarySheet, so both pick the same row. As only this row is
        // kept, any position passed to scoreSheet later finds it.
        const ScoreSheetInput::ItemResult& row = in.items[std::clamp(item, 1, int(in.items.size())) - 1];
        ScoreSheetInput::ItemResult shown{printed(row.highest), printed(row.lowest), printed(row.finalMark), {}};
        const int judges = std::max(0, int(in.grid.size()) - 1);
        for (int j = 0; j < judges; ++j) shown.judgeMarks.push_back(printed(row.judgeMarks.value(j)));
        out.items.push_back(shown);
    }
    return content;
}

QString printedAsText(const SheetContent& content) {
    switch (content.mode) {
    case PrintMode::TotalMarks: return QStringLiteral("总分");
    case PrintMode::SingleItem: return QStringLiteral("单项：") + content.itemName;
    case PrintMode::FullDetail: return QStringLiteral("全部");
    }
    return {};
}

QString tableText(const SheetContent& content) {
    const ScoreSheetInput& in = content.input;
    QStringList rows;
    rows << rowText({QStringLiteral("D"), in.printDate.toString(kDateFormat)});
    if (content.mode == PrintMode::FullDetail) {
        for (const QStringList& g : in.grid) rows << rowText(QStringList{QStringLiteral("G")} + g);
        for (const ScoreSheetInput::Judge& j : in.judges)
            rows << rowText({QStringLiteral("P"), QString::number(j.number), j.name});
    } else {
        rows << rowText({QStringLiteral("N"), QString::number(in.grid.size())});
        for (const ScoreSheetInput::JudgeMark& m : in.judgeMarks)
            rows << rowText({QStringLiteral("J"), QString::number(m.number), printed(m.total)});
    }
    if (in.results)
        rows << rowText({QStringLiteral("R"), printed(in.results->highest), printed(in.results->lowest),
                         printed(in.results->finalMark), printed(in.results->structureMark)});
    for (const ScoreSheetInput::ItemResult& i : in.items) {
        QStringList cells{QStringLiteral("I"), printed(i.highest), printed(i.lowest), printed(i.finalMark)};
        for (const QVariant& m : i.judgeMarks) cells << printed(m);
        rows << rowText(cells);
    }
    return rows.join(QLatin1Char(';'));
}

// Strict: an unknown mode, an unknown row letter or a wrong cell count gives nothing, and so does
// a table without a valid date. The result's own seal member stays unset.
std::optional<SheetContent> sheetContentOf(const SealedSheet& seal) {
    if (!seal.signsTable()) return std::nullopt;
    SheetContent content;
    const QString printedAs = seal.field(SealField::PrintedAs);
    if (printedAs == QStringLiteral("总分")) {
        content.mode = PrintMode::TotalMarks;
    } else if (printedAs == QStringLiteral("全部")) {
        content.mode = PrintMode::FullDetail;
    } else if (printedAs.startsWith(QStringLiteral("单项："))) {
        content.mode = PrintMode::SingleItem;
        // The prefix is three characters long, its full-width colon included.
        content.itemName = printedAs.mid(3);
    } else {
        return std::nullopt;
    }
    ScoreSheetInput& in = content.input;
    in.interviewName = seal.field(SealField::Interview);
    in.subject = seal.field(SealField::Subject);
    in.candidateNumber = seal.field(SealField::Number);
    bool dated = false;
    for (const QStringList& row : rowsOf(seal.field(SealField::Table))) {
        const QString kind = row.first();
        const QStringList cells = row.mid(1);
        if (kind == QStringLiteral("D") && cells.size() == 1) {
            in.printDate = QDate::fromString(cells[0], kDateFormat);
            dated = in.printDate.isValid();
        } else if (kind == QStringLiteral("G")) {
            in.grid << cells;
        } else if (kind == QStringLiteral("P") && cells.size() == 2) {
            in.judges.push_back({cells[0].toInt(), cells[1]});
        } else if (kind == QStringLiteral("N") && cells.size() == 1) {
            bool ok = false;
            const int n = cells[0].toInt(&ok);
            // The limit bounds the sheet built later, which gets one column for each row of this
            // grid once there are more than 8.
            if (!ok || n < 0 || n > 1000) return std::nullopt;
            in.grid = QVector<QStringList>(n, QStringList());
        } else if (kind == QStringLiteral("J") && cells.size() == 2) {
            in.judgeMarks.push_back({cells[0].toInt(), asMark(cells[1])});
        } else if (kind == QStringLiteral("R") && cells.size() == 4) {
            in.results = ScoreSheetInput::Results{asMark(cells[0]), asMark(cells[1]), asMark(cells[2]), asMark(cells[3])};
        } else if (kind == QStringLiteral("I") && cells.size() >= 3) {
            ScoreSheetInput::ItemResult item{asMark(cells[0]), asMark(cells[1]), asMark(cells[2]), {}};
            // Cells past the third are the judges' marks: none from a detail sheet, one for each
            // judge in single-item mode.
            for (const QString& m : cells.mid(3)) item.judgeMarks.push_back(asMark(m));
            in.items.push_back(item);
        } else {
            return std::nullopt;
        }
    }
    if (!dated) return std::nullopt;
    return content;
}

namespace {

// The nearest cell to the left in the same row that shows a text of its own.
QString labelLeftOf(const SheetModel& sheet, int column, int row) {
    for (int c = column - 1; c >= 0; --c)
        if (!sheet.isCovered(c, row) && sheet.cell(c, row).rowSpan == 1 && !sheet.cell(c, row).text.isEmpty())
            return sheet.cell(c, row).text;
    return {};
}

}  // namespace

// The pair \r\n goes first; removing \n alone first would leave the \r behind. The label 最后\r\n得分
// becomes 最后得分.
QString oneLine(QString text) { return text.replace(QStringLiteral("\r\n"), QString()).replace(QLatin1Char('\n'), QString()); }

QString sheetCellName(const SheetContent& content, const SheetModel& sheet, int column, int row) {
    // A sheet with a seal has two more rows than its table, so content must describe the very
    // sheet passed in: with the seal unset, the seal's rows would be named as rows of the table.
    const int tableRows = content.input.seal ? sheet.rows() - 2 : sheet.rows();
    if (row >= tableRows) {
        if (!sheet.cell(column, row).qrText.isEmpty()) return QStringLiteral("二维码");
        return row == tableRows ? QStringLiteral("表下的防伪文字") : QStringLiteral("防伪码");
    }
    const QString at = QStringLiteral("第%1行").arg(row + 1);
    if (row == 0) return at + QStringLiteral(" 标题");
    if (row == 1) return at + QStringLiteral(" 考生序号或日期");
    if (content.mode == PrintMode::FullDetail) {
        const QString heading = oneLine(sheet.cell(column, 2).text);
        if (row == 2) return at + QStringLiteral(" 表头“%1”").arg(heading);
        if (row == tableRows - 1) return at + QStringLiteral(" 签名栏");
        if (column == 0) return at + QStringLiteral(" 评委姓名或栏名");
        // Joins the row's name in column 0 with the column's heading: row 10, column 1 of a 15-row
        // table gives 第11行 最高分 的折算总分.
        return at + QStringLiteral(" %1 的%2").arg(sheet.cell(0, row).text, heading);
    }
    if (row == 3) return at + QStringLiteral(" 评委序号");
    if (row == 4 && column > 0) return at + QStringLiteral(" 评委%1 的分数").arg(sheet.cell(column, 3).text);
    if (row == 5) {
        // The result cells move with the number of judges, so a mark is named by the label at its
        // left and not by its column.
        const QString label = oneLine(labelLeftOf(sheet, column, row));
        return label.isEmpty() ? at + QStringLiteral(" “%1”").arg(oneLine(sheet.cell(column, row).text))
                               : at + QStringLiteral(" %1").arg(label);
    }
    if (row == tableRows - 1) return at + QStringLiteral(" 签名栏");
    return at + QStringLiteral(" 计分规则或栏名");
}

}  // namespace kelvor
