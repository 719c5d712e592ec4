/*
 * Groups the rows of a grid by ticked columns and sums other ticked columns, leaving the
 * arithmetic to an in-memory database. OpenGroupStatistics runs the dialog, whose confirm turns
 * ticks into column numbers, passes them to groupStatistics and hands the result to
 * ShowGroupResult. The dialog works on a snapshot taken when it is built. Column numbers, not
 * titles, link the dialog, the table and the query.
 */
#include "grid/GroupStatistics.h"

#include "store/Database.h"
#include "grid/GridMenu.h"
#include "grid/GroupResultWindow.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kelvor {

namespace {

// Column names come from titles users typed: quoted as identifiers, never pasted raw.
QString identifier(const QString& name) {
    // Inner quotes are doubled so that they cannot end the identifier early: a"b becomes "a""b".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QListWidget* tickList(QWidget* parent, const QString& name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFixedWidth(185);
    return list;
}

}  // namespace

// Both lists hold indexes into grid.titles and grid.kinds and are not checked here. groupBy must
// not be empty, since the query ends in a group by list; confirm sees to that.
GroupResult groupStatistics(const GridSnapshot& grid, const QVector<int>& groupBy, const QVector<int>& sums) {
    Database db(QStringLiteral(":memory:"), QString(), Database::OpenMode::CreateNew);
    QStringList columns;
    for (int c = 0; c < grid.titles.size(); ++c) {
        const QString type = grid.kinds[c] == GridSnapshot::Kind::Integer ? QStringLiteral("integer")
                             : grid.kinds[c] == GridSnapshot::Kind::Real  ? QStringLiteral("double")
                                                                         : QStringLiteral("varchar(100)");
        // Columns are named by position, so equal titles cannot clash and the query below can
        // write c0 or c1 without quotes.
        columns << identifier(QStringLiteral("c%1").arg(c)) + QLatin1Char(' ') + type;
    }
    db.exec(QStringLiteral("create table grp (%1)").arg(columns.join(QStringLiteral(", "))));
    Statement insert = db.prepare(QStringLiteral("insert into grp values (%1)")
                                      .arg(QStringLiteral("?, ").repeated(int(grid.titles.size()) - 1) + QStringLiteral("?")));
    for (const QStringList& row : grid.rows) {
        for (int c = 0; c < grid.titles.size(); ++c) {
            const QString& text = row.value(c);
            QVariant value = text;
            // An empty cell, or one beyond the end of a short row, is bound as an invalid
            // QVariant, which keeps it apart from a real 0.
            if (text.isEmpty()) value = QVariant();
            else if (grid.kinds[c] == GridSnapshot::Kind::Integer) value = text.toLongLong();
            else if (grid.kinds[c] == GridSnapshot::Kind::Real) value = text.toDouble();
            // Parameters count from 1. Every column is bound again for each row, so nothing of the
            // previous row is left over.
            insert.bindAt(c + 1, value);
        }
        insert.run();
    }
    QStringList selected, grouped;
    GroupResult result;
    for (int c : groupBy) {
        selected << QStringLiteral("c%1").arg(c);
        grouped << QStringLiteral("c%1").arg(c);
        result.titles << grid.titles[c];
    }
    for (int c : sums) {
        selected << QStringLiteral("sum(c%1)").arg(c);
        result.titles << grid.titles[c];
    }
    // With groupBy {0, 2} and sums {3} this reads: select c0, c2, sum(c3) from grp group by c0,
    // c2. The titles were added in the same order, so each title belongs to the value at its own
    // position. No row order is asked for.
    Statement query = db.prepare(QStringLiteral("select %1 from grp group by %2")
                                     .arg(selected.join(QStringLiteral(", ")), grouped.join(QStringLiteral(", "))));
    while (query.next()) {
        QVector<QVariant> row;
        for (int c = 0; c < query.columnCount(); ++c) row << query.value(c);
        result.rows << row;
    }
    return result;  // the in-memory database, and table grp with it, ends here
}

GroupStatisticsDialog::GroupStatisticsDialog(QTableView* grid, QWidget* parent)
    : QDialog(parent), grid_(grid), snapshot_(snapshotOf(*grid)) {
    setObjectName(QStringLiteral("TFormGroup"));
    setWindowTitle(QStringLiteral("分组统计"));
    auto* page = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    groups_ = tickList(this, QStringLiteral("groupColumns"));
    sums_ = tickList(this, QStringLiteral("sumColumns"));
    left->addWidget(new QLabel(QStringLiteral("分类选择"), this));
    left->addWidget(groups_);
    right->addWidget(new QLabel(QStringLiteral("汇总选择"), this));
    right->addWidget(sums_);
    lists->addLayout(left);
    lists->addLayout(right);
    page->addLayout(lists);
    // Real columns go to the sum list, all others, integers included, to the grouping list. Kinds
    // Integer, Real, Integer give groupColumn_ {0, 2} and sumColumn_ {1}. confirm relies on entry
    // i matching number i, so the lists must not be sorted or changed on their own.
    for (int c = 0; c < snapshot_.titles.size(); ++c) {
        const bool sum = snapshot_.kinds[c] == GridSnapshot::Kind::Real;
        auto* item = new QListWidgetItem(snapshot_.titles[c], sum ? sums_ : groups_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        (sum ? sumColumn_ : groupColumn_) << c;
    }
    auto* buttons = new QHBoxLayout;
    const QList<QPair<QString, QString>> captions = {{QStringLiteral("selectAllButton"), QStringLiteral("全选(&S)")},
                                                     {QStringLiteral("selectNoneButton"), QStringLiteral("全不选(&N)")},
                                                     {QStringLiteral("okButton"), QStringLiteral("确定(&O)")},
                                                     {QStringLiteral("cancelButton"), QStringLiteral("取消(&C)")}};
    const QVector<QPushButton*> made = addButtons(this, buttons, captions);
    page->addLayout(buttons);
    // Captures only `this`, so the copies held by the two buttons stay valid after the constructor
    // returns.
    auto tickAll = [this](Qt::CheckState state) {
        for (QListWidget* list : {groups_, sums_})
            for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(state);
    };
    connect(made[0], &QPushButton::clicked, this, [tickAll] { tickAll(Qt::Checked); });
    connect(made[1], &QPushButton::clicked, this, [tickAll] { tickAll(Qt::Unchecked); });
    connect(made[2], &QPushButton::clicked, this, &GroupStatisticsDialog::confirm);
    connect(made[3], &QPushButton::clicked, this, &QDialog::reject);
}

void GroupStatisticsDialog::confirm() {
    QVector<int> groupBy, sums;
    for (int i = 0; i < groups_->count(); ++i)
        if (groups_->item(i)->checkState() == Qt::Checked) groupBy << groupColumn_[i];
    for (int i = 0; i < sums_->count(); ++i)
        if (sums_->item(i)->checkState() == Qt::Checked) sums << sumColumn_[i];
    // Without a tick in both lists nothing happens and the dialog stays open.
    if (groupBy.isEmpty() || sums.isEmpty()) return;
    GroupResult result;
    try {
        result = groupStatistics(snapshot_, groupBy, sums);
    } catch (const DbError& e) {
        // A database error leaves the dialog open with its ticks, so another choice can be tried.
        Prompt::error(this, e.message());
        return;
    }
    ShowGroupResult(result, this);
    accept();
}

void OpenGroupStatistics(QTableView* grid, QWidget* owner) {
    if (!grid->model() || grid->model()->rowCount() == 0) return;
    GroupStatisticsDialog dialog(grid, owner);
    Prompt::exec(&dialog);
}

void ShowGroupResult(const GroupResult& result, QWidget* owner) {
    // The window keeps its layout beside the results grid's, in the same Grid.ini.
    QWidget* window = owner;
    while (window && !dynamic_cast<GridLayoutOwner*>(window)) window = window->parentWidget();
    // The walk starts at owner itself and climbs through its parents. If none of them owns a
    // layout, window ends as null, the cast gives null too, and the result window gets an empty
    // path.
    const auto* layoutOwner = dynamic_cast<GridLayoutOwner*>(window);
    GroupResultWindow shown(result, layoutOwner ? layoutOwner->gridIniPath() : QString(), owner);
    Prompt::exec(&shown);
}

}  // namespace kelvor
