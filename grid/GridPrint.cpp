#include "grid/GridPrint.h"

#include <numeric>

namespace kelvor {

namespace {

constexpr int kPageWidth = 1100;   // landscape A4 at 96 pixels per inch, less the margins
constexpr int kPageHeight = 760;
constexpr int kTitleHeight = 40;
constexpr int kHeadingHeight = 30;
constexpr int kRowHeight = 24;

}  // namespace

SheetPrintJob gridPrintJob(const GridSnapshot& grid, const QString& title) {
    QVector<int> columns;  // printed columns: those the grid shows with a width
    for (int c = 0; c < grid.titles.size(); ++c)
        if (grid.widths.value(c) > 0) columns << c;
    const int total = std::accumulate(columns.begin(), columns.end(), 0,
                                      [&](int sum, int c) { return sum + grid.widths[c]; });
    const double scale = total > kPageWidth ? double(kPageWidth) / total : 1.0;
    const int titleRows = title.isEmpty() ? 0 : 1;
    // A long title (a report's figures, a formula) wraps within the printed
    // columns' width, its row as high as its lines need.
    SheetCell titleCell;
    titleCell.text = title;
    titleCell.bold = true;
    titleCell.pointSize = 12;
    titleCell.wrap = true;
    titleCell.span = int(columns.size());
    int printedWidth = 0;
    for (int c : columns) printedWidth += int(grid.widths[c] * scale);
    const int titleHeight = titleRows ? std::max(kTitleHeight, wrappedTextHeight(titleCell, printedWidth)) : 0;
    const int perPage = std::max(1, (kPageHeight - titleHeight - kHeadingHeight -
                                        (grid.footer.isEmpty() ? 0 : kRowHeight)) / kRowHeight);

    QVector<SheetModel> pages;
    for (int first = 0; first < std::max<qsizetype>(1, grid.rows.size()); first += perPage) {
        const int count = int(std::min<qsizetype>(perPage, grid.rows.size() - first));
        // The totals row ends the last page.
        const bool last = first + perPage >= grid.rows.size();
        const int footerRows = last && !grid.footer.isEmpty() ? 1 : 0;
        SheetModel page;
        page.resize(int(columns.size()), titleRows + 1 + std::max(0, count) + footerRows);
        for (int i = 0; i < columns.size(); ++i) page.setWidth(i, int(grid.widths[columns[i]] * scale));
        if (titleRows) {
            page.setHeight(0, titleHeight);
            page.cell(0, 0) = titleCell;
        }
        page.setHeight(titleRows, kHeadingHeight);
        for (int i = 0; i < columns.size(); ++i) {
            SheetCell& heading = page.cell(i, titleRows);
            heading.text = grid.titles[columns[i]];
            heading.bold = true;
            heading.pointSize = 10;
            heading.setBorders(true);
            heading.wrap = true;
        }
        for (int r = 0; r < count; ++r) {
            page.setHeight(titleRows + 1 + r, kRowHeight);
            for (int i = 0; i < columns.size(); ++i) {
                SheetCell& cell = page.cell(i, titleRows + 1 + r);
                cell.text = grid.rows[first + r].value(columns[i]);
                cell.pointSize = 10;
                cell.setBorders(true);
            }
        }
        if (footerRows) {
            const int row = titleRows + 1 + std::max(0, count);
            page.setHeight(row, kRowHeight);
            for (int i = 0; i < columns.size(); ++i) {
                SheetCell& cell = page.cell(i, row);
                cell.text = grid.footer.value(columns[i]);
                cell.bold = true;
                cell.pointSize = 10;
                cell.setBorders(true);
            }
        }
        pages << page;
        if (grid.rows.isEmpty()) break;
    }
    SheetPrintJob job;
    job.sheet = pages.takeFirst();
    job.morePages = pages;
    job.orientation = QPageLayout::Landscape;
    job.margins = QMarginsF(10, 10, 0, 0);
    job.documentName = title.isEmpty() ? QStringLiteral("表格") : title;
    return job;
}

}  // namespace kelvor
