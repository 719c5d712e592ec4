/*
 * Shows the first rows of a list under one field chooser per column and hands back the mapping the
 * user settles on. The choosers hold the only copy of the mapping, and each change re-reads them
 * to refresh the problem text and the ID number box. Accepting runs the same check again and
 * closes the dialog only when no problem is left.
 */
#include "roster/RosterMappingDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvor {

namespace {

constexpr int kShownRows = 5;

}  // namespace

RosterMappingDialog::RosterMappingDialog(const QVector<QStringList>& list, const QVector<RosterField>& mapping,
                                         QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("rosterMappingDialog"));
    setWindowTitle(QStringLiteral("名单各列的对应"));
    const QStringList headings = list.value(0);
    auto* intro = new QLabel(QStringLiteral("请核对名单的每一列导入为Kelvor的哪一项（已按列名自动对应，可以修改）。"
                                            "“姓名”和“考试科目”（报考职位）必须有；再次导入同一名单时按准考证号更新考生。"),
                             this);
    intro->setWordWrap(true);
    // Table row 0 holds the choosers and row r shows list[r], because list[0] is the heading row.
    // A list of 3 rows gives min(2, 5) + 1 = 3 table rows, one of 100 gives 6.
    table_ = new QTableWidget(int(std::min<qsizetype>(list.size() - 1, kShownRows)) + 1, int(headings.size()), this);
    table_->setObjectName(QStringLiteral("rosterMappingTable"));
    table_->setAccessibleName(QStringLiteral("名单的列及前几行"));
    table_->setHorizontalHeaderLabels(headings);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    for (int c = 0; c < headings.size(); ++c) {
        auto* chooser = new QComboBox(table_);
        chooser->setObjectName(QStringLiteral("fieldOfColumn%1").arg(c + 1));
        chooser->setAccessibleName(QStringLiteral("第%1列“%2”导入为").arg(c + 1).arg(headings[c]));
        for (RosterField f : rosterFields()) chooser->addItem(rosterFieldName(f), int(f));
        // A mapping shorter than the heading row leaves the remaining columns at None. The index
        // is the field's position in rosterFields, which is also the order the items were added
        // in.
        chooser->setCurrentIndex(int(rosterFields().indexOf(mapping.value(c, RosterField::None))));
        // Connected only after the index is set: showProblems uses keepIds_ and problems_, which
        // are not created until after this loop.
        connect(chooser, &QComboBox::currentIndexChanged, this, &RosterMappingDialog::showProblems);
        table_->setCellWidget(0, c, chooser);
        choosers_ << chooser;
        for (int r = 1; r < table_->rowCount(); ++r) table_->setItem(r, c, new QTableWidgetItem(list[r].value(c)));
    }
    table_->resizeColumnsToContents();
    keepIds_ = new QCheckBox(QStringLiteral("保存身份证号（界面上只显示后四位）"), this);
    keepIds_->setObjectName(QStringLiteral("keepIdNumbers"));
    problems_ = new QLabel(this);
    problems_->setObjectName(QStringLiteral("mappingProblems"));
    problems_->setStyleSheet(QStringLiteral("color: #b00020"));
    problems_->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    auto* importButton = buttons->addButton(QStringLiteral("导入"), QDialogButtonBox::AcceptRole);
    importButton->setObjectName(QStringLiteral("importListButton"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelListButton"));
    // accept is virtual, so naming QDialog::accept here still runs the checking override below.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(table_, 1);
    layout->addWidget(keepIds_);
    layout->addWidget(problems_);
    layout->addWidget(buttons);
    resize(900, 420);
    // Shows the problems of the proposed mapping at once and sets the state of the ID number box
    // before the user touches anything.
    showProblems();
}

// Read from the choosers' item data, one entry per column in list order, so the result has the
// same width as the heading row.
QVector<RosterField> RosterMappingDialog::mapping() const {
    QVector<RosterField> out;
    for (QComboBox* chooser : choosers_) out << RosterField(chooser->currentData().toInt());
    return out;
}

// Both conditions are needed: disabling the box does not untick it, so a tick can outlast the
// column it was meant for.
bool RosterMappingDialog::keepIdNumbers() const { return keepIds_->isChecked() && mapping().contains(RosterField::IdNumber); }

// A column outside the list is ignored. A real change of index fires the chooser's signal, which
// refreshes the problems as a user's choice would.
void RosterMappingDialog::mapColumn(int column, RosterField field) {
    if (column >= 0 && column < choosers_.size()) choosers_[column]->setCurrentIndex(int(rosterFields().indexOf(field)));
}

void RosterMappingDialog::showProblems() {
    problems_->setText(mappingProblems(mapping()).join(QLatin1Char('\n')));
    keepIds_->setEnabled(mapping().contains(RosterField::IdNumber));
}

// With problems left the dialog stays open and shows them; the caller sees Accepted only for a
// usable mapping.
void RosterMappingDialog::accept() {
    showProblems();
    if (mappingProblems(mapping()).isEmpty()) QDialog::accept();
}

}  // namespace kelvor
