/*
 * Reads one candidate's marks from the database and lays them out as a printable grid of cells.
 * readScoreSheetData fills the stored part of a ScoreSheetInput; the caller supplies the titles,
 * date, marks grid and any seal. scoreSheet then builds the summary or the detail table, whose
 * size follows the marks grid and not the number of database rows, adds the seal rows below, and
 * last shrinks table rows if the whole is too tall for the page. That order matters, since the
 * excess is only known once the seal is in place.
 */
#include "sheets/ScoreSheet.h"

#include "store/Database.h"
#include "scoring/Marks.h"
#include "store/Schema.h"

namespace kelvor {

namespace {

const QString kRuleText = QStringLiteral(
    "计分规则\r\n\r\n　　去掉一个最高分和一个最低分后，其他所有考官给出的分数相加后的算术平均值为考生的最后得分。　　");
const QString kScorer = QStringLiteral(" 计分员签名：");
const QString kSupervisor = QStringLiteral(" 监督员签名：");

constexpr double kTitlePoints = 27 * 72.0 / 96.0;   // 27 pixels
constexpr double kSummaryPoints = 21 * 72.0 / 96.0; // 21 pixels

// Positions outside the sheet are dropped silently, so callers may pass more marks than the sheet
// has columns.
void setText(SheetModel& sheet, int column, int row, const QString& text) {
    if (column >= 0 && column < sheet.columns() && row >= 0 && row < sheet.rows()) sheet.cell(column, row).text = text;
}

// The span is cut to the columns that remain and is at least 1: on 8 columns, a span of 5 from
// column 6 becomes 2.
void setSpan(SheetModel& sheet, int column, int row, int span) {
    if (column >= 0 && column < sheet.columns() && row < sheet.rows())
        sheet.cell(column, row).span = std::max(1, std::min(span, sheet.columns() - column));
}

void leftAligned(SheetModel& sheet, int column, int row) {
    sheet.cell(column, row).alignment = Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

// Each part read here is emptied before its query, so a reused input keeps none of the last
// candidate's rows. The names, date, grid and seal are not touched.
void readScoreSheetData(Database& db, const QString& code, const QString& record, ScoreSheetInput* in) {
    in->judgeMarks.clear();
    Statement marks = db.prepare(QStringLiteral(
        "select 评委序号, 面试总分 from 考官打分 where 面试代号=? and 考生序号=? order by 评委序号, 自动编号"));
    marks.bind({code, record});
    while (marks.next()) in->judgeMarks.push_back({int(marks.integer(0)), marks.value(1)});

    in->results.reset();
    // Only the row with the lowest 编号 counts if there are several; with none, results stays empty
    // and the sheet leaves those cells blank.
    Statement results = db.prepare(QStringLiteral(
        "select 最高分, 最低分, 最后得分, 结构得分 from 考生得分 where 面试代号=? and 考生序号=? order by 编号 limit 1"));
    results.bind({code, record});
    if (results.next())
        in->results = ScoreSheetInput::Results{results.value(0), results.value(1), results.value(2), results.value(3)};

    in->items.clear();
    QString columns = QStringLiteral("最高分, 最低分, 最后得分");
    for (int j = 1; j <= kJudgeMarkColumns; ++j) columns += QStringLiteral(", ") + judgeMarkColumn(j);
    Statement items = db.prepare(
        QStringLiteral("select %1 from 结构得分 where 面试代号=? and 考生序号=? order by 自动编号").arg(columns));
    items.bind({code, record});
    while (items.next()) {
        ScoreSheetInput::ItemResult item{items.value(0), items.value(1), items.value(2), {}};
        // The first three selected columns are the item's own results, so the judge columns start
        // at index 3. All kJudgeMarkColumns are kept; the summary layout later takes as many as
        // the grid has judges.
        for (int j = 0; j < kJudgeMarkColumns; ++j) item.judgeMarks.push_back(items.value(3 + j));
        in->items.push_back(item);
    }

    in->judges.clear();
    Statement judges = db.prepare(
        QStringLiteral("select 序号, 姓名 from 评委考生 where 面试代号=? and 类别='评委' order by 序号"));
    judges.bind({code});
    while (judges.next()) in->judges.push_back({int(judges.integer(0)), judges.text(1)});
}

QString sheetTitle(const QString& interviewName, const QString& subject, const QString& itemName) {
    QString title = interviewName + QStringLiteral("评分统分表（") + subject;
    if (!itemName.isEmpty()) title += QStringLiteral("-") + itemName;
    return title + QStringLiteral("）");
}

QString sheetDate(const QDate& date) {
    return QStringLiteral("%1年%2月%3日 ").arg(date.year()).arg(date.month()).arg(date.day());
}

// Column 0 holds the rules, the columns from 1 on the judges. The rows are title, candidate and
// date, heading, judge numbers, marks, results and signatures. The grid serves only for its size:
// its heading row is not a judge, and an empty grid counts as no judges.
SheetModel summarySheet(const ScoreSheetInput& in, PrintMode mode, int item, const QString& itemName) {
    const int judges = std::max(0, int(in.grid.size()) - 1);
    const int n = judges + 1;
    const int extra = n > 8 ? n - 8 : 0;
    const int columns = 8 + extra;
    // k is the width of the highest and lowest mark cells, m that of the scorer's signature. With
    // 13 judges n is 14, so there are 14 columns, k is 3 and m is 6: in row 5 the labels stand at
    // 1, 5 and 9, the marks at 2 to 4, 6 to 8 and 10 to 13.
    const int k = n > 8 ? (n - 4) / 3 : 1;
    const int m = n > 8 ? (n - 1) / 2 : 3;

    SheetModel sheet;
    sheet.resize(columns, 7);
    sheet.setWidth(0, 102);
    // Integer division may leave the sheet a little narrower: 805 / 7 is exactly 115, but 805 / 13
    // gives 61, so 13 columns take only 793 pixels.
    for (int c = 1; c < columns; ++c) sheet.setWidth(c, 805 / (columns - 1));
    const int heights[] = {69, 45, 80, 80, 80, 80, 100};
    for (int r = 0; r < 7; ++r) sheet.setHeight(r, heights[r]);

    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < columns; ++c) {
            SheetCell& cell = sheet.cell(c, r);
            cell.pointSize = r == 0 ? kTitlePoints : kSummaryPoints;
            cell.bold = r == 0;
            if (r >= 2) cell.setBorders(true);
            if ((r == 3 || r == 4) && c > 7) cell.pointSize = 16;
            if (r == 5) cell.pointSize = 16;
        }
    sheet.cell(m + 1 < columns ? m + 1 : columns - 1, 6).pointSize = 16;

    setSpan(sheet, 0, 0, columns);
    setSpan(sheet, 1, 2, columns - 1);
    setSpan(sheet, 6, 1, extra + 2);
    setSpan(sheet, 2, 5, k);
    setSpan(sheet, k + 3, 5, k);
    setSpan(sheet, 2 * k + 4, 5, columns - 2 * k - 4);
    setSpan(sheet, 1, 6, m);
    setSpan(sheet, m + 1, 6, columns - 1 - m);
    sheet.cell(0, 2).rowSpan = 5;
    sheet.cell(0, 2).bold = true;
    sheet.cell(0, 2).wrap = true;
    sheet.cell(0, 2).alignment = Qt::AlignLeft | Qt::AlignVCenter;
    sheet.cell(2 * k + 4, 5).bold = true;

    const bool singleItem = mode == PrintMode::SingleItem;
    setText(sheet, 0, 0, sheetTitle(in.interviewName, in.subject, singleItem ? itemName : QString()));
    setText(sheet, 0, 1, QStringLiteral("考生序号:"));
    setText(sheet, 1, 1, in.candidateNumber);
    leftAligned(sheet, 1, 1);
    setText(sheet, 6, 1, sheetDate(in.printDate));
    sheet.cell(6, 1).alignment = Qt::AlignRight | Qt::AlignVCenter;
    setText(sheet, 0, 2, kRuleText);
    setText(sheet, 1, 2, QStringLiteral("评委评分情况"));
    setText(sheet, 1, 5, QStringLiteral("最高分"));
    setText(sheet, k + 2, 5, QStringLiteral("最低分"));
    setText(sheet, 2 * k + 3, 5, QStringLiteral("最后\r\n得分"));
    setText(sheet, 1, 6, kScorer);
    leftAligned(sheet, 1, 6);
    setText(sheet, m + 1, 6, kSupervisor);
    leftAligned(sheet, m + 1, 6);

    // Column j shows the j-th row read, whatever its judge number is. Rows beyond the last column
    // are left out.
    for (int j = 1; j <= in.judgeMarks.size() && j < columns; ++j) {
        const ScoreSheetInput::JudgeMark& mark = in.judgeMarks[j - 1];
        setText(sheet, j, 3, QString::number(mark.number));
        // A missing total converts to 0, so a judge without a mark and one with 0 both print a
        // blank.
        if (mode == PrintMode::TotalMarks && mark.total.toDouble() > 0) setText(sheet, j, 4, markText(mark.total));
    }

    if (mode == PrintMode::TotalMarks) {
        if (in.results) {
            setText(sheet, 2, 5, markText(in.results->highest));
            setText(sheet, k + 3, 5, markText(in.results->lowest));
            setText(sheet, 2 * k + 4, 5, markText(in.results->finalMark));
        }
    } else if (!in.items.isEmpty()) {
        // Fewer item rows than the chosen position: the last one is used.
        const int index = std::clamp(item, 1, int(in.items.size())) - 1;
        const ScoreSheetInput::ItemResult& row = in.items[index];
        for (int j = 1; j <= judges && j < columns; ++j) setText(sheet, j, 4, markText(row.judgeMarks.value(j - 1)));
        setText(sheet, 2, 5, markText(row.highest));
        setText(sheet, k + 3, 5, markText(row.lowest));
        setText(sheet, 2 * k + 4, 5, markText(row.finalMark));
    }
    return sheet;
}

// Row 0 is the title, row 1 candidate and date, row 2 the headings, then come the judges, and the
// last five rows are highest, lowest, final, interview result and signatures. Up to 8 grid rows,
// heading included, fit the basic 15 rows: grid row 7 lands in row 9, just above the highest mark
// in row 10. Each further grid row adds one sheet row.
SheetModel detailSheet(const ScoreSheetInput& in) {
    const int n = int(in.grid.size());
    const int g = in.grid.isEmpty() ? 2 : int(in.grid.first().size());
    const int columns = 8 + (g > 8 ? g - 8 : 0);
    const int rows = 15 + (n > 8 ? n - 8 : 0);
    const int h = columns / 2;

    SheetModel sheet;
    sheet.resize(columns, rows);
    sheet.setWidth(0, 73);
    sheet.setWidth(1, 71);
    for (int c = 2; c < columns; ++c) sheet.setWidth(c, 490 / (columns - 2));
    sheet.setHeight(0, 62);
    sheet.setHeight(1, 31);
    sheet.setHeight(2, 78);
    // The rows between the headings and the signatures share 737 pixels: 67 each on a sheet of 15
    // rows.
    for (int r = 3; r <= rows - 2; ++r) sheet.setHeight(r, 737 / (rows - 4));
    sheet.setHeight(rows - 1, 66);

    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            SheetCell& cell = sheet.cell(c, r);
            cell.pointSize = r == 0 ? kTitlePoints : 12;
            cell.bold = r == 0 || r == 2;
            cell.wrap = r == 2;
            if (r >= 2) cell.setBorders(true);
        }
    setSpan(sheet, 0, 0, columns);
    setSpan(sheet, columns - 3, 1, 3);
    setSpan(sheet, 1, rows - 2, columns - 1);
    setSpan(sheet, 0, rows - 1, h);
    setSpan(sheet, h, rows - 1, columns - h);
    sheet.cell(1, rows - 2).bold = true;

    setText(sheet, 0, 0, sheetTitle(in.interviewName, in.subject));
    setText(sheet, 0, 1, QStringLiteral("考生序号:"));
    setText(sheet, 1, 1, in.candidateNumber);
    leftAligned(sheet, 1, 1);
    setText(sheet, columns - 3, 1, sheetDate(in.printDate));
    sheet.cell(columns - 3, 1).alignment = Qt::AlignRight | Qt::AlignVCenter;
    setText(sheet, 0, 2, QStringLiteral("评委姓名"));
    setText(sheet, 0, rows - 5, QStringLiteral("最高分"));
    setText(sheet, 0, rows - 4, QStringLiteral("最低分"));
    setText(sheet, 0, rows - 3, QStringLiteral("最后得分"));
    setText(sheet, 0, rows - 2, QStringLiteral("面试成绩"));
    setText(sheet, 0, rows - 1, kScorer);
    leftAligned(sheet, 0, rows - 1);
    setText(sheet, h, rows - 1, kSupervisor);
    leftAligned(sheet, h, rows - 1);

    // Column 0 of the grid, the judge numbers, is skipped because that column shows the judges'
    // names.
    for (int r = 0; r < n; ++r)
        for (int p = 1; p < in.grid[r].size(); ++p) setText(sheet, p, r + 2, in.grid[r][p]);
    // Must follow the copy of the grid, as it replaces the grid's own heading for this column.
    setText(sheet, 1, 2, QStringLiteral("折算总分"));

    // The limit keeps surplus names from running into the result rows. Names go by position in the
    // list, so the judges must be in the order of the grid's rows.
    for (int j = 1; j <= in.judges.size() && j + 2 < rows - 5; ++j) {
        const ScoreSheetInput::Judge& judge = in.judges[j - 1];
        setText(sheet, 0, j + 2, judge.name.isEmpty() ? QStringLiteral("评委%1").arg(judge.number) : judge.name);
    }

    if (in.results) {
        setText(sheet, 1, rows - 5, markText(in.results->highest));
        setText(sheet, 1, rows - 4, markText(in.results->lowest));
        setText(sheet, 1, rows - 3, markText(in.results->finalMark));
        setText(sheet, 1, rows - 2,
                QStringLiteral("按面试结构要素算得分：") + markText(in.results->structureMark) +
                    QStringLiteral("；按评委折算总分算得分：") + markText(in.results->finalMark));
    }
    for (int i = 0; i < in.items.size() && i + 2 < columns; ++i) {
        setText(sheet, i + 2, rows - 5, markText(in.items[i].highest));
        setText(sheet, i + 2, rows - 4, markText(in.items[i].lowest));
        setText(sheet, i + 2, rows - 3, markText(in.items[i].finalMark));
    }
    return sheet;
}

namespace {

// The printed code's font (8 points, DejaVu Sans Mono: 11 pixels a line's
// height 13, a character 6.7 pixels wide): the code's row is as high as its
// lines need, at least 88 pixels.
int codeRowHeight(const QString& code, int width) {
    const int perLine = std::max(1, int((width - 4) / 6.7));
    // Rounds up to whole lines. A width of 468 gives 69 characters a line, so a code of 420 takes
    // 7 lines and 99 pixels; up to 6 lines the minimum of 88 holds.
    const int lines = (int(code.size()) + 10 + perLine - 1) / perLine;  // "防伪码：" takes some room
    return std::max(88, lines * 13 + 8);
}

// The seal under the sheet: its figures, code and how to check it at the
// left, the QR code in the last two columns.
void appendSeal(SheetModel& sheet, const ScoreSheetInput::Seal& seal) {
    const int qrColumns = 2;
    const int textColumns = sheet.columns() - qrColumns;
    int textWidth = 0;
    for (int c = 0; c < textColumns; ++c) textWidth += sheet.width(c);
    const int words = sheet.appendRow(62);
    const int code = sheet.appendRow(codeRowHeight(seal.code, textWidth));
    SheetCell& text = sheet.cell(0, words);
    text.text = seal.figures + QStringLiteral("\n") + seal.howToCheck;
    SheetCell& codeCell = sheet.cell(0, code);
    codeCell.text = QStringLiteral("防伪码：") + seal.code;
    text.monospace = codeCell.monospace = true;  // letters and digits copy out of a PDF as printed
    for (SheetCell* cell : {&text, &codeCell}) {
        cell->pointSize = 8;
        cell->wrap = true;
        cell->alignment = Qt::AlignLeft | Qt::AlignTop;
        cell->span = textColumns;
    }
    SheetCell& qr = sheet.cell(textColumns, words);
    qr.qrText = seal.qrText;
    qr.span = qrColumns;
    qr.rowSpan = 2;
}

// A sheet taller than its page gives the excess back from the rows between
// `first` and `last`, evenly.
void fitHeight(SheetModel& sheet, int height, int first, int last) {
    const int excess = sheet.totalHeight() - height;
    if (excess <= 0 || last < first) return;
    const int rows = last - first + 1;
    // Rounds the share up so that the sum covers the excess: 6 pixels over 11 rows takes 1 from
    // each. No row is cut below 20 pixels, even if the sheet then stays too tall.
    for (int r = first; r <= last; ++r) sheet.setHeight(r, std::max(20, sheet.height(r) - (excess + rows - 1) / rows));
}

// The A4 page's height in the sheet's pixels, less the top margin and a little air.
constexpr int kPortraitHeight = 1122 - 1 - 3;
// The 5 here and the 1 above are the top margins that scoreSheetJob sets, so they must change
// together.
constexpr int kLandscapeHeight = 793 - 5 - 3;

}  // namespace

SheetModel scoreSheet(const ScoreSheetInput& input, PrintMode mode, int item, const QString& itemName) {
    SheetModel sheet = mode == PrintMode::FullDetail ? detailSheet(input) : summarySheet(input, mode, item, itemName);
    // Counted before the seal is added, so that the detail sheet's range for fitHeight ends above
    // the signatures and does not reach the seal's rows.
    const int tableRows = sheet.rows();
    if (input.seal) appendSeal(sheet, *input.seal);
    // A long seal code takes its room from the marks' rows, so the sheet stays one page.
    if (mode == PrintMode::FullDetail)
        fitHeight(sheet, kPortraitHeight, 3, tableRows - 2);
    else
        fitHeight(sheet, kLandscapeHeight, 2, 5);
    return sheet;
}

}  // namespace kelvor
