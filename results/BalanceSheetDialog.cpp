#include "results/BalanceSheetDialog.h"

#include "grid/DataGrid.h"
#include "grid/GridExport.h"
#include "grid/GridMenu.h"
#include "grid/GridTableModel.h"
#include "scoring/SecondAveraging.h"
#include "store/DbError.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvor {

QString balanceFormulaText() {
    return QStringLiteral("系数＝总平均成绩R÷考场平均成绩（R为各参加平衡的考场平均成绩的平均数，均保留四位小数）；"
                          "考生面试成绩＝面试原始成绩×本考场系数（保留两位小数）。");
}

BalanceSheetDialog::BalanceSheetDialog(Database& db, const QString& interviewCode, const QString& interviewName,
                                       const QString& gridIniPath, QWidget* parent)
    : QDialog(parent), iniPath_(gridIniPath), model_(new GridTableModel(this)) {
    setObjectName(QStringLiteral("TFormBalanceSheet"));
    setWindowTitle(QStringLiteral("二次平均系数表 - ") + interviewName);
    resize(900, 480);
    auto* page = new QVBoxLayout(this);
    auto* formula = new QLabel(balanceFormulaText(), this);
    formula->setObjectName(QStringLiteral("LabelFormula"));
    formula->setWordWrap(true);
    page->addWidget(formula);
    grid_ = new DataGrid(this);
    // Grid.ini keys the grid's stored layout by this name: kept as files already hold it.
    grid_->setObjectName(QStringLiteral("DBGridEh1"));
    grid_->setTableModel(model_);
    page->addWidget(grid_, 1);
    page->addWidget(grid_->footerBar());
    BuildGridMenu(this, grid_);

    QVector<GridRow> rows;
    try {
        for (const SubjectBalance& balance : storedBalances(db, interviewCode))
            for (const RoomBalance& room : balance.rooms)
                rows.push_back({balance.subject, room.room, qint64(room.count), room.average, balance.grand,
                                room.included ? QVariant(room.coefficient) : QVariant(),
                                room.included ? QStringLiteral("是") : QStringLiteral("否（人数少于最少人数）"),
                                balance.time});
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
    model_->setRows({QStringLiteral("考试科目"), QStringLiteral("考场"), QStringLiteral("人数"), QStringLiteral("考场平均成绩"),
                     QStringLiteral("总平均成绩"), QStringLiteral("系数"), QStringLiteral("参加平衡"), QStringLiteral("计算时间")},
                    {QStringLiteral("考试科目"), QStringLiteral("考场"), QStringLiteral("人数"), QStringLiteral("考场平均成绩"),
                     QStringLiteral("总平均成绩R"), QStringLiteral("系数"), QStringLiteral("参加平衡"), QStringLiteral("计算时间")},
                    rows);
    grid_->resetColumns();
    for (int c = 3; c <= 5; ++c) model_->setFormat(c, QStringLiteral("0.0000"));
    grid_->resizeColumnsToContents();
    grid_->setProperty(kExportNotesProperty, QStringList{balanceFormulaText()});
    grid_->setProperty("printTitle", windowTitle() + QLatin1Char('\n') + balanceFormulaText());

    AddReportButtons(this, page, grid_, [this] { return grid_->property("printTitle").toString(); });
}

QString BalanceSheetDialog::layoutSection() const { return objectName() + QLatin1Char('$') + grid_->objectName(); }

void OpenBalanceSheet(Database& db, const QString& interviewCode, const QString& interviewName,
                      const QString& gridIniPath, QWidget* parent) {
    if (interviewCode.isEmpty()) return;
    BalanceSheetDialog dialog(db, interviewCode, interviewName, gridIniPath, parent);
    Prompt::exec(&dialog);
}

}  // namespace kelvor
