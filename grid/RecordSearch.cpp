/*
 * Finds a grid row whose value in a chosen column contains or equals a text, and moves the grid's
 * current cell there. The find buttons call FindRecord, which turns the dialog's choices into a
 * start row and a model column for findRecordRow. The grid's current row is the only memory
 * between searches, so moving it also moves the place where a search from the current row starts.
 */
#include "grid/RecordSearch.h"

#include "grid/DataGrid.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace kelvor {

namespace {

// Only a to z are raised. Other letters keep their case, so É and é stay different even when case
// is ignored.
QString foldAsciiCase(QString text) {
    for (QChar& c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    return text;
}

}  // namespace

// Tests the rows from `from` to the last, without wrapping to the top, and gives -1 when none
// fits. A negative `from` counts as 0. An empty text without `whole` would fit the first row
// tested, so the buttons check for it beforehand.
int findRecordRow(const QAbstractItemModel& model, int column, const QString& text, int from, bool whole,
                  bool caseSensitive) {
    const QString sought = caseSensitive ? text : foldAsciiCase(text);
    for (int row = std::max(0, from); row < model.rowCount(); ++row) {
        QString value = model.index(row, column).data(Qt::EditRole).toString();
        if (!caseSensitive) value = foldAsciiCase(value);
        if (whole ? value == sought : value.contains(sought)) return row;
    }
    return -1;
}

RecordSearchDialog::RecordSearchDialog(QTableView* grid, QWidget* parent) : QDialog(parent), grid_(grid) {
    setObjectName(QStringLiteral("TfrmFindPublic"));
    setWindowTitle(QStringLiteral("记录查找"));
    auto* layout = new QGridLayout(this);
    columns_ = new QComboBox(this);
    columns_->setObjectName(QStringLiteral("searchColumn"));
    for (const int c : shownColumns(*grid)) {  // a hidden column is offered nowhere
        columns_->addItem(grid->model()->headerData(c, Qt::Horizontal).toString());
        // Ties each entry to its model column: with columns 0 and 2 shown, entry 1 leads to column
        // 2.
        columnOf_ << c;
    }
    direction_ = new QComboBox(this);
    direction_->setObjectName(QStringLiteral("direction"));
    direction_->addItems({QStringLiteral("全部数据"), QStringLiteral("当前行向下")});
    caseSensitive_ = new QCheckBox(QStringLiteral("区分大小写"), this);
    caseSensitive_->setObjectName(QStringLiteral("caseSensitive"));
    whole_ = new QCheckBox(QStringLiteral("全字匹配"), this);
    whole_->setObjectName(QStringLiteral("wholeField"));
    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("searchText"));
    layout->addWidget(captionFor(columns_, QStringLiteral("查找字段：")), 0, 0);
    layout->addWidget(columns_, 0, 1);
    layout->addWidget(captionFor(direction_, QStringLiteral("搜索方向：")), 0, 2);
    layout->addWidget(direction_, 0, 3);
    layout->addWidget(captionFor(text_, QStringLiteral("查找内容：")), 1, 0);
    layout->addWidget(text_, 1, 1, 1, 3);
    layout->addWidget(caseSensitive_, 2, 1);
    layout->addWidget(whole_, 2, 2);
    auto* buttons = new QHBoxLayout;
    auto* find = new QPushButton(QStringLiteral("查  找(&F)"), this);
    find->setObjectName(QStringLiteral("findButton"));
    auto* next = new QPushButton(QStringLiteral("下一个(&D)"), this);
    next->setObjectName(QStringLiteral("findNextButton"));
    // Enter in the text box presses this button, which steps to the next hit and leaves the dialog
    // open.
    next->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取  消(&C)"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addStretch(1);
    for (QPushButton* b : {find, next, cancel}) buttons->addWidget(b);
    layout->addLayout(buttons, 3, 0, 1, 4);
    // Index 1 is the entry 当前行向下, which searches below the current row; the other one starts at
    // the top. The dialog closes only on a hit.
    connect(find, &QPushButton::clicked, this, [this] {
        if (!text_->text().isEmpty() && FindRecord(direction_->currentIndex() == 1)) accept();
    });
    connect(next, &QPushButton::clicked, this, [this] {
        if (!text_->text().isEmpty()) FindRecord(true);
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool RecordSearchDialog::FindRecord(bool fromNextRow) {
    const int current = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : -1;
    const int column = columnOf_.value(columns_->currentIndex());
    // With row 4 current the search starts at 5, so repeated clicks move on instead of finding row
    // 4 again. Without a current row, -1 + 1 starts it at 0.
    const int from = fromNextRow ? current + 1 : 0;
    const int found = findRecordRow(*grid_->model(), column, text_->text(), from, whole_->isChecked(),
                                    caseSensitive_->isChecked());
    if (found < 0) {
        Prompt::information(this, QStringLiteral("数据没找到，请重新输入条件"));
        return false;
    }
    // Stays in the current column; without a current cell column() is -1, which is raised to 0.
    grid_->setCurrentIndex(grid_->model()->index(found, std::max(0, grid_->currentIndex().column())));
    return true;
}

void OpenRecordSearch(QTableView* grid, QWidget* owner) {
    if (!grid->model() || grid->model()->rowCount() == 0) return;
    RecordSearchDialog dialog(grid, owner);
    Prompt::exec(&dialog);
}

}  // namespace kelvor
