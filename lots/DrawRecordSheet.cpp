/*
 * Lays a finished draw record out as a print job. drawRecordJob turns the record's fields into
 * lines of facts and works out the number of pages; page() then builds each sheet with title,
 * facts, headings, a slice of the results and the page number. The last sheet also gets the code
 * or the unsigned note, and the signature line, before it is put into the job. The record's kind
 * picks the title and headings, and the headings set the column count for the whole sheet.
 */
#include "lots/DrawRecordSheet.h"

#include "sheets/SheetSeal.h"

namespace kelvor {

namespace {

constexpr int kLinesPerPage = 30;
constexpr int kPageWidth = 700;

// The order follows place, entry, name and then `more`, since page() fills the cells by position:
// in an examiners' record the entry is the name and the name is the unit.
QStringList resultHeadings(const DrawRecord& record) {
    if (record.kind == kExaminerDrawKind)
        return {QStringLiteral("考场和座位"), QStringLiteral("姓名"), QStringLiteral("单位"), QStringLiteral("备注")};
    return {QStringLiteral("抽签号"), QStringLiteral("准考证号"), QStringLiteral("姓名")};
}

void text(SheetModel& sheet, int column, int row, const QString& value, double points = 11,
          Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    SheetCell& cell = sheet.cell(column, row);
    cell.text = value;
    cell.pointSize = points;
    cell.alignment = alignment;
}

SheetModel page(const DrawRecord& record, const QStringList& facts, int first, int count, int pageNumber, int pages) {
    const QStringList headings = resultHeadings(record);
    const int columns = int(headings.size());
    SheetModel sheet;
    sheet.resize(columns, 0);
    // Whole-number division: four columns get 175 each, three get 233, one unit short of the full
    // width.
    for (int c = 0; c < columns; ++c) sheet.setWidth(c, kPageWidth / columns);
    int row = sheet.appendRow(44);
    SheetCell& title = sheet.cell(0, row);
    title.text = record.kind == kExaminerDrawKind ? QStringLiteral("考官抽签记录") : QStringLiteral("面试顺序抽签记录");
    title.pointSize = 18;
    title.bold = true;
    title.span = columns;
    for (const QString& fact : facts) {
        row = sheet.appendRow(22);
        text(sheet, 0, row, fact, 10);
        sheet.cell(0, row).span = columns;
        // Matched by the wording, so changing these labels in drawRecordJob also changes the font
        // here.
        sheet.cell(0, row).monospace = fact.contains(QStringLiteral("承诺值")) || fact.contains(QStringLiteral("种子"));
    }
    row = sheet.appendRow(28);
    for (int c = 0; c < columns; ++c) {
        text(sheet, c, row, headings[c], 11, Qt::AlignCenter);
        sheet.cell(c, row).bold = true;
        sheet.cell(c, row).setBorders(true);
    }
    for (int k = first; k < first + count; ++k) {
        const DrawResultLine& line = record.results[k];
        row = sheet.appendRow(26);
        const QStringList cells = QStringList{line.place, line.entry, line.name} + line.more;
        for (int c = 0; c < columns; ++c) {
            // value() gives an empty string past the end, so a line without `more` still fills its
            // row; values beyond the last heading are not printed.
            text(sheet, c, row, cells.value(c), 11, Qt::AlignCenter);
            sheet.cell(c, row).setBorders(true);
        }
    }
    row = sheet.appendRow(22);
    text(sheet, 0, row, QStringLiteral("第%1页，共%2页").arg(pageNumber).arg(pages), 9, Qt::AlignRight | Qt::AlignVCenter);
    sheet.cell(0, row).span = columns;
    return sheet;
}

}  // namespace

SheetPrintJob drawRecordJob(const DrawRecord& record, const QByteArray& publicKey) {
    // One arg() call with all the values replaces them in a single pass, so a %1 inside a name
    // stays as it is.
    QStringList facts{QStringLiteral("面试：%1　　%2：%3").arg(record.interview,
                                                          record.kind == kExaminerDrawKind ? QStringLiteral("考场")
                                                                                           : QStringLiteral("考试科目"),
                                                          record.subject),
                      QStringLiteral("抽签方式：%1　　时间：%2　　监督人：%3")
                          .arg(record.wayText(), record.time, record.supervisor)};
    if (record.way == DrawWay::Drawn) {
        facts << QStringLiteral("承诺值（抽签前公布）：") + record.commitment
              << QStringLiteral("种子（抽签时公开）：") + record.seed
              << QStringLiteral("监督人加入的数字：") + (record.digits.isEmpty() ? QStringLiteral("（无）") : record.digits)
              << QStringLiteral("任何人可用 kelvor-verify --draw 按种子、数字和原始名单重算结果。");
    }
    const int total = int(record.results.size());
    // Rounds up: 61 results give 3 pages of 30, 30 and 1. An empty record still gets one page, for
    // the facts and the signature line.
    const int pages = std::max(1, (total + kLinesPerPage - 1) / kLinesPerPage);
    SheetPrintJob job;
    job.orientation = QPageLayout::Portrait;
    job.margins = QMarginsF(40, 40, 0, 0);
    job.documentName = QStringLiteral("%1-%2-%3抽签记录").arg(record.interview, record.subject, record.kind);
    for (int p = 0; p < pages; ++p) {
        SheetModel sheet = page(record, facts, p * kLinesPerPage, std::min(kLinesPerPage, total - p * kLinesPerPage),
                                p + 1, pages);
        if (p + 1 == pages) {
            const int columns = sheet.columns();
            int row = sheet.appendRow(16);
            if (record.signature.isEmpty()) {
                row = sheet.appendRow(30);
                text(sheet, 0, row, QStringLiteral("本记录未签名（本机没有设置签名密钥）。"), 11);
                sheet.cell(0, row).span = columns;
            } else {
                row = sheet.appendRow(220);
                sheet.cell(0, row).span = columns;
                sheet.cell(0, row).qrText = drawRecordCode(record);
                row = sheet.appendRow(30);
                SheetCell& code = sheet.cell(0, row);
                code.span = columns;
                code.text = QStringLiteral("防伪码（签名密钥 %1）：\n%2")
                                .arg(sealKeyFingerprint(publicKey), drawRecordCodePrinted(record));
                code.monospace = true;
                code.wrap = true;
                code.pointSize = 7;
                code.alignment = Qt::AlignLeft | Qt::AlignTop;
                // Measured last, as the height depends on the text, size, font and wrapping set
                // above; the cell spans the full page width.
                sheet.setHeight(row, std::max(30, wrappedTextHeight(code, kPageWidth) + 4));
            }
            row = sheet.appendRow(40);
            text(sheet, 0, row, QStringLiteral("监督人签字：　　　　　　　　　　主考官签字："), 12);
            sheet.cell(0, row).span = columns;
        }
        // The sheet is handed over only here, after the last page's extra rows are in it.
        if (p == 0)
            job.sheet = sheet;
        else
            job.morePages << sheet;
    }
    return job;
}

}  // namespace kelvor
