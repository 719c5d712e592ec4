#include "results/ResultsModel.h"

#include <QColor>
#include <algorithm>

namespace kelvor {

void ResultsModel::setTable(ResultsTable table, QStringList subjects) {
    const QCollator pinyin = pinyinCollator();
    // Subjects in pinyin order; each subject's rows stay in the order loaded.
    std::stable_sort(table.rows.begin(), table.rows.end(), [&pinyin](const GridRow& x, const GridRow& y) {
        return pinyin.compare(x.value(0).toString(), y.value(0).toString()) < 0;
    });
    subjects_ = std::move(subjects);
    std::stable_sort(subjects_.begin(), subjects_.end(),
                     [&pinyin](const QString& a, const QString& b) { return pinyin.compare(a, b) < 0; });
    markColumns_ = table.markColumns;
    setRows(std::move(table.fields), std::move(table.titles), std::move(table.rows));
}

int ResultsModel::leadingOrder(const GridRow& a, const GridRow& b, const QCollator& pinyin) const {
    return pinyin.compare(a.value(0).toString(), b.value(0).toString());
}

QVariant ResultsModel::rowBackground(const GridRow& row) const {
    // Rows alternate in colour from one subject to the next.
    const qsizetype at = subjects_.indexOf(row.value(0).toString());
    return at >= 0 && at % 2 == 0 ? QColor(192, 220, 192) : QColor(192, 192, 192);
}

}  // namespace kelvor
