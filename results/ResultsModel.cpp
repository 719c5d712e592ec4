#include "results/ResultsModel.h"

#include <QColor>
#include <QHash>
#include <algorithm>

namespace kelvor {

void ResultsModel::setTable(ResultsTable table, QStringList subjects) {
    const QCollator pinyin = pinyinCollator();
    // Subjects in pinyin order; each subject's rows stay in the order loaded.
    // The rows are bucketed by subject and only the subjects are sorted: a
    // few collator comparisons, not one pair of rows after another.
    QHash<QString, QVector<GridRow>> bySubject;
    QStringList order;
    for (GridRow& row : table.rows) {
        QVector<GridRow>& bucket = bySubject[row.value(0).toString()];
        if (bucket.isEmpty()) order << row.value(0).toString();
        bucket.push_back(std::move(row));
    }
    std::stable_sort(order.begin(), order.end(),
                     [&pinyin](const QString& a, const QString& b) { return pinyin.compare(a, b) < 0; });
    table.rows.clear();
    for (const QString& subject : std::as_const(order))
        for (GridRow& row : bySubject[subject]) table.rows.push_back(std::move(row));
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
