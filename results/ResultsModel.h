#pragma once

#include "grid/GridTableModel.h"
#include "results/Results.h"

#include <QStringList>

namespace kelvor {

// The results grid's rows: subjects in pinyin order, each subject's rows in
// loading order; every row coloured by its subject, and sorting by subject
// first and the clicked column second.
class ResultsModel : public GridTableModel {
    Q_OBJECT
public:
    using GridTableModel::GridTableModel;

    void setTable(ResultsTable table, QStringList subjects);
    int markColumns() const { return markColumns_; }

protected:
    int leadingOrder(const GridRow& a, const GridRow& b, const QCollator& pinyin) const override;
    QVariant rowBackground(const GridRow& row) const override;

private:
    QStringList subjects_;
    int markColumns_ = 0;
};

}  // namespace kelvor
