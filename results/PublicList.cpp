/*
 * Gathers the results of one interview into posts, each a subject with its candidates' rows as
 * finished text, and turns them into a workbook or a print job. publicList does the reading,
 * ordering and formatting; the two writers take its posts as they are, so both outputs carry the
 * same rows in the same order. For printing, every post is cut into pages that are laid out one by
 * one.
 */
#include "results/PublicList.h"

#include "files/Workbook.h"
#include "grid/GridTableModel.h"
#include "scoring/Marks.h"
#include "store/Database.h"

#include <QCollator>
#include <algorithm>

namespace kelvor {

namespace {

// The page count in publicListJob and the slice taken by postPage both rest on this number. A full
// page adds up to 44 + 26 + 26 + 35 × 25 + 24 = 995 in row heights, so a change here must still
// fit the paper.
constexpr int kRowsPerPage = 35;
// Positions in publicListHeadings(): admission number, name and post. They must move with the
// headings.
const QList<int> kTextColumns{0, 1, 2};

// A null mark stays an empty cell, so it can be told from a real zero, which reads 0.00.
QString twoDecimals(const Statement& st, int column) {
    return st.isNull(column) ? QString() : QString::number(st.real(column), 'f', 2);
}

SheetModel postPage(const QString& title, const QString& subject, const QVector<QStringList>& rows, int first,
                    int pageOfPost, int pagesOfPost) {
    const QStringList headings = publicListHeadings();
    // One width per heading, in the same order; a new heading needs a width here too.
    const QVector<int> widths{120, 90, 150, 70, 70, 80, 60};
    SheetModel sheet;
    sheet.resize(int(headings.size()), 0);
    for (int c = 0; c < widths.size(); ++c) sheet.setWidth(c, widths[c]);
    int row = sheet.appendRow(44);
    SheetCell& heading = sheet.cell(0, row);
    heading.text = title;
    heading.pointSize = 18;
    heading.bold = true;
    heading.span = int(headings.size());
    row = sheet.appendRow(26);
    sheet.cell(0, row).text = QStringLiteral("职位：%1").arg(subject);
    sheet.cell(0, row).alignment = Qt::AlignLeft | Qt::AlignVCenter;
    sheet.cell(0, row).span = int(headings.size());
    row = sheet.appendRow(26);
    for (int c = 0; c < headings.size(); ++c) {
        sheet.cell(c, row).text = headings[c];
        sheet.cell(c, row).bold = true;
        sheet.cell(c, row).pointSize = 11;
        sheet.cell(c, row).setBorders(true);
    }
    // The last page stops at the end of the rows: with 80 rows and first = 70 it holds rows 70 to
    // 79.
    for (int r = first; r < std::min<qsizetype>(rows.size(), first + kRowsPerPage); ++r) {
        row = sheet.appendRow(25);
        for (int c = 0; c < headings.size(); ++c) {
            SheetCell& cell = sheet.cell(c, row);
            cell.text = rows[r].value(c);
            cell.pointSize = 10.5;
            cell.setBorders(true);
        }
    }
    row = sheet.appendRow(24);
    sheet.cell(0, row).text = QStringLiteral("%1 第%2页，共%3页").arg(subject).arg(pageOfPost).arg(pagesOfPost);
    sheet.cell(0, row).pointSize = 9;
    sheet.cell(0, row).alignment = Qt::AlignRight | Qt::AlignVCenter;
    sheet.cell(0, row).span = int(headings.size());
    return sheet;
}

}  // namespace

QStringList publicListHeadings() {
    return {QStringLiteral("准考证号"), QStringLiteral("姓名"), QStringLiteral("职位"), QStringLiteral("笔试"),
            QStringLiteral("面试"), QStringLiteral("总成绩"), QStringLiteral("排名")};
}

QVector<PublicListPost> publicList(Database& db, const QString& code, ResultsDisplay display) {
    const bool items = display == ResultsDisplay::StructureItems;
    // Both triples run mark, total, rank, so the reading loop finds them at columns 4 to 6 in
    // either display.
    const QString results = items ? QStringLiteral("s.结构得分, s.结构总成绩, s.结构总排名")
                                  : QStringLiteral("s.最后得分, s.总成绩, s.总排名");
    const QString rank = items ? QStringLiteral("s.结构总排名") : QStringLiteral("s.总排名");
    // The test coalesce(rank, 0)<=0 yields 0 for ranked candidates and 1 for a null or zero rank,
    // which puts the unranked last. The inner join leaves out candidates without a results row.
    Statement st = db.prepare(QStringLiteral(
        "select r.考试科目, coalesce(r.准考证号, ''), r.姓名, s.笔试得分, %1 from 评委考生 r join 考生得分 s "
        "on s.面试代号=r.面试代号 and s.考生序号=r.自动编号 where r.面试代号=? and r.类别='考生' "
        "order by r.考试科目, coalesce(%2, 0)<=0, %2, r.准考证号, r.序号")
                                  .arg(results, rank));
    st.bind({code});
    QVector<PublicListPost> posts;
    while (st.next()) {
        const QString subject = st.text(0);
        // Works because the query sorts by subject first: a changed subject means a new post.
        if (posts.isEmpty() || posts.last().subject != subject) posts.push_back({subject, {}});
        posts.last().rows.push_back({st.text(1), st.text(2), subject, twoDecimals(st, 3), twoDecimals(st, 4),
                                     twoDecimals(st, 5), st.integer(6) > 0 ? QString::number(st.integer(6)) : QString()});
    }
    // Posts in pinyin order, as the results grid shows its subjects.
    const QCollator pinyin = GridTableModel::pinyinCollator();
    // Whole posts are moved, so the order by rank inside each one stays as the query gave it.
    std::stable_sort(posts.begin(), posts.end(), [&pinyin](const PublicListPost& x, const PublicListPost& y) {
        return pinyin.compare(x.subject, y.subject) < 0;
    });
    return posts;
}

void writePublicListWorkbook(const QString& path, const QVector<PublicListPost>& posts) {
    QVector<WorksheetContent> sheets;
    for (const PublicListPost& post : posts) sheets.push_back({post.subject, publicListHeadings(), post.rows, kTextColumns});
    writeWorkbookSheets(path, sheets);
}

SheetPrintJob publicListJob(const QString& interviewName, const QVector<PublicListPost>& posts) {
    SheetPrintJob job;
    job.orientation = QPageLayout::Portrait;
    job.margins = QMarginsF(40, 40, 0, 0);
    job.documentName = interviewName + QStringLiteral("成绩公示名单");
    bool first = true;
    for (const PublicListPost& post : posts) {
        // Rounds up: 70 rows give 2 pages, 71 give 3. A post without rows still gets one page.
        const int pages = std::max(1, int((post.rows.size() + kRowsPerPage - 1) / kRowsPerPage));
        for (int p = 0; p < pages; ++p) {
            SheetModel page = postPage(interviewName + QStringLiteral("成绩公示名单"), post.subject, post.rows,
                                       p * kRowsPerPage, p + 1, pages);
            // The job holds its first page apart from the others, across all posts and not per
            // post.
            if (first)
                job.sheet = page;
            else
                job.morePages << page;
            first = false;
        }
    }
    return job;
}

}  // namespace kelvor
