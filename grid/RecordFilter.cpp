/*
 * Turns a condition text such as qty >= '10' into tests on grid rows, and offers a dialog to build
 * that text. addCondition writes lines through filterCondition, the user may edit them, and
 * confirm has RecordFilter::parse read them back, so writer and parser must agree on brackets and
 * doubled quotes. The parsed filter goes to the model through setRowFilter; matches judges one row
 * at a time. A condition knows its field by the position in the list given to parse.
 */
#include "grid/RecordFilter.h"

#include "grid/DataGrid.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

namespace kelvor {

namespace {

// The order counts: the dialog offers the first eight entries as comparisons and the last two are
// the joiners. A new comparison must go before those two and raise the eight in the dialog's loop.
const QList<QPair<QString, QString>> kKeywords = {
    {QStringLiteral("包含"), QStringLiteral("like")},         {QStringLiteral("等于"), QStringLiteral("=")},
    {QStringLiteral("不等于"), QStringLiteral("<>")},         {QStringLiteral("大于"), QStringLiteral(">")},
    {QStringLiteral("小于"), QStringLiteral("<")},            {QStringLiteral("大于或等于"), QStringLiteral(">=")},
    {QStringLiteral("小于或等于"), QStringLiteral("<=")},      {QStringLiteral("不包含"), QStringLiteral("not like")},
    {QStringLiteral("并且"), QStringLiteral("and")},          {QStringLiteral("或者"), QStringLiteral("or")}};

// The pattern must cover the whole value, in either case: %ab% becomes \A.*ab.*\z, which fits
// 1AB2, while the pattern ab fits only ab itself. Every character but % stands for itself, the
// underscore included.
bool likeMatches(const QString& value, const QString& pattern) {
    QString regex;
    for (QChar c : pattern) regex += c == QLatin1Char('%') ? QStringLiteral(".*") : QRegularExpression::escape(QString(c));
    return QRegularExpression(QStringLiteral("\\A") + regex + QStringLiteral("\\z"),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption)
        .match(value)
        .hasMatch();
}

// Compares as numbers only when both sides read as numbers: 10 is above 9, and 1.0 equals 1.
// Otherwise, as with an empty cell, the texts are compared with case, so 10 is below 9x.
int compare(const QString& value, const QString& constant) {
    bool a = false, b = false;
    const double x = value.toDouble(&a), y = constant.toDouble(&b);
    if (a && b) return x < y ? -1 : x > y ? 1 : 0;
    return QString::compare(value, constant);
}

}  // namespace

QString filterKeyword(const QString& shown) {
    for (const auto& [text, keyword] : kKeywords)
        if (text == shown) return keyword;
    return QString();
}

QString filterCondition(const QString& field, const QString& comparison, const QString& value) {
    const QString keyword = filterKeyword(comparison);
    QString constant = value;
    // The test covers both like and not like. With 包含, the value it's ends up as '%it''s%' once
    // the next line has doubled the quote.
    if (keyword.endsWith(QStringLiteral("like"))) constant = QLatin1Char('%') + constant + QLatin1Char('%');
    constant.replace(QLatin1Char('\''), QStringLiteral("''"));
    // A title with blanks is written in brackets, so the condition still reads as one field.
    const QString name = field.contains(QRegularExpression(QStringLiteral("\\s"))) ? QLatin1Char('[') + field + QLatin1Char(']') : field;
    return name + QLatin1Char(' ') + keyword + QStringLiteral(" '") + constant + QLatin1Char('\'');
}

std::optional<RecordFilter> RecordFilter::parse(const QString& text, const QStringList& fields, QString* error) {
    // The captures are 1 the joiner, 2 the field, bare or in brackets, 3 the operation and 4 the
    // constant with its quotes still doubled. For or [unit price] >= '10' they are or, [unit
    // price], >= and 10.
    static const QRegularExpression line(
        QStringLiteral("^\\s*(?:(and|or)\\s+)?(\\[[^\\]]+\\]|\\S+)\\s+(not\\s+like|like|<>|>=|<=|=|>|<)\\s*'((?:[^']|'')*)'\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    // A text without lines leaves this filter without conditions, and matches then accepts every
    // row.
    RecordFilter filter;
    for (const QString& raw : text.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(raw);
        // The first condition must have no joiner and each later one must have one; the two
        // isEmpty results differ exactly when that rule is broken.
        if (!m.hasMatch() || (filter.conditions_.isEmpty() != m.captured(1).isEmpty())) {
            *error = QStringLiteral("筛选条件有误：") + raw.trimmed();
            return std::nullopt;
        }
        Condition c;
        c.orJoined = m.captured(1).compare(QStringLiteral("or"), Qt::CaseInsensitive) == 0;
        QString field = m.captured(2);
        if (field.startsWith(QLatin1Char('[')) && field.endsWith(QLatin1Char(']'))) field = field.mid(1, field.size() - 2);
        c.field = int(fields.indexOf(field));
        if (c.field < 0) {
            *error = QStringLiteral("没有这个项目：") + field;
            return std::nullopt;
        }
        // NOT LIKE, with any blanks between, becomes not like, the spelling that matches compares
        // with.
        c.op = m.captured(3).simplified().toLower();
        c.constant = m.captured(4).replace(QStringLiteral("''"), QStringLiteral("'"));
        filter.conditions_ << c;
    }
    return filter;
}

bool RecordFilter::matches(const std::function<QString(int)>& value) const {
    bool result = true;
    for (int i = 0; i < conditions_.size(); ++i) {
        const Condition& c = conditions_[i];
        const QString v = value(c.field);
        bool hit = false;
        if (c.op == QStringLiteral("like")) hit = likeMatches(v, c.constant);
        else if (c.op == QStringLiteral("not like")) hit = !likeMatches(v, c.constant);
        else {
            const int order = compare(v, c.constant);
            // parse lets in eight operations, two of them handled above, so the last case can only
            // be <=.
            hit = c.op == QStringLiteral("=") ? order == 0 : c.op == QStringLiteral("<>") ? order != 0
                : c.op == QStringLiteral(">") ? order > 0 : c.op == QStringLiteral("<") ? order < 0
                : c.op == QStringLiteral(">=") ? order >= 0 : order <= 0;
        }
        // Works strictly from left to right. For "first or second and third" with only the first
        // true, result goes true, true, false, whereas SQL binds and more tightly and would give
        // true. The first condition replaces the initial true, which therefore stands only when
        // there are no conditions.
        result = i == 0 ? hit : c.orJoined ? (result || hit) : (result && hit);
    }
    return result;
}

RecordFilterDialog::RecordFilterDialog(QTableView* grid, FilterableModel* model, QWidget* parent)
    : QDialog(parent), grid_(grid), model_(model) {
    setObjectName(QStringLiteral("TFormSetColor"));
    setWindowTitle(QStringLiteral("记录筛选"));
    auto* layout = new QGridLayout(this);
    joiner_ = new QComboBox(this);
    joiner_->setObjectName(QStringLiteral("joiner"));
    joiner_->setEditable(true);
    joiner_->addItems({QStringLiteral("并且"), QStringLiteral("或者")});
    column_ = new QComboBox(this);
    column_->setObjectName(QStringLiteral("filterColumn"));
    comparison_ = new QComboBox(this);
    comparison_->setObjectName(QStringLiteral("comparison"));
    comparison_->setEditable(true);
    for (int i = 0; i < 8; ++i) comparison_->addItem(kKeywords[i].first);
    value_ = new QComboBox(this);
    value_->setObjectName(QStringLiteral("filterValue"));
    value_->setEditable(true);
    value_->setCompleter(nullptr);  // 82 stays 82: a typed value is never completed to a listed one
    conditions_ = new QPlainTextEdit(this);
    conditions_->setObjectName(QStringLiteral("conditions"));
    const QStringList fields = model->filterFields();
    // The column box, fieldOfTitle_ and columnOfTitle_ grow together, so a box index leads to the
    // right field and model column: with columns 0 and 2 shown, entry 1 stands for column 2.
    for (const int c : shownColumns(*grid)) {  // a hidden column is offered nowhere
        column_->addItem(grid->model()->headerData(c, Qt::Horizontal).toString());
        fieldOfTitle_ << fields.value(c);
        columnOfTitle_ << c;
    }
    layout->addWidget(new QLabel(QStringLiteral("项目"), this), 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("条件"), this), 0, 2);
    layout->addWidget(new QLabel(QStringLiteral("值"), this), 0, 3);
    layout->addWidget(joiner_, 1, 0);
    layout->addWidget(column_, 1, 1);
    layout->addWidget(comparison_, 1, 2);
    layout->addWidget(value_, 1, 3);
    layout->addWidget(conditions_, 2, 0, 1, 4);
    auto* buttons = new QHBoxLayout;
    const QList<QPair<QString, QString>> captions = {{QStringLiteral("addConditionButton"), QStringLiteral("添加条件(&A)")},
                                                     {QStringLiteral("clearConditionsButton"), QStringLiteral("清空条件(&D)")},
                                                     {QStringLiteral("okButton"), QStringLiteral("确定(&O)")},
                                                     {QStringLiteral("cancelButton"), QStringLiteral("取消(&C)")}};
    const QVector<QPushButton*> made = addButtons(this, buttons, captions);
    // Push buttons in a QDialog are auto-default, so Enter in one of the boxes would otherwise
    // press one of them.
    for (QPushButton* b : made) b->setAutoDefault(false);
    layout->addLayout(buttons, 3, 0, 1, 4);
    connect(made[0], &QPushButton::clicked, this, &RecordFilterDialog::addCondition);
    connect(made[1], &QPushButton::clicked, this, [this] {
        if (!conditions_->toPlainText().isEmpty() && Prompt::question(this, QStringLiteral("确认清除")))
            conditions_->clear();
    });
    connect(made[2], &QPushButton::clicked, this, &RecordFilterDialog::confirm);
    connect(made[3], &QPushButton::clicked, this, &QDialog::reject);
    connect(column_, &QComboBox::currentIndexChanged, this, &RecordFilterDialog::suggestValues);
    // The column box was filled before its signal was connected, so the values of the first column
    // are loaded by hand.
    suggestValues();
}

QString RecordFilterDialog::chosenField() const { return fieldOfTitle_.value(column_->currentIndex()); }

void RecordFilterDialog::suggestValues() {
    value_->clear();
    const int column = columnOfTitle_.value(column_->currentIndex(), -1);
    if (column < 0) return;
    QStringList seen;
    // Stops at 50 different values, so the list can be partial; the box is editable and takes
    // other values too.
    for (int r = 0; r < grid_->model()->rowCount() && seen.size() < 50; ++r) {
        const QString v = grid_->model()->index(r, column).data(Qt::EditRole).toString();
        if (!seen.contains(v)) seen << v;
    }
    value_->addItems(seen);
    value_->setCurrentIndex(seen.isEmpty() ? -1 : 0);
}

void RecordFilterDialog::addCondition() {
    if (column_->currentText().trimmed().isEmpty() || comparison_->currentText().trimmed().isEmpty() ||
        value_->currentText().isEmpty())
        return;
    const QString condition = filterCondition(chosenField(), comparison_->currentText(), value_->currentText());
    // The first line goes in without a joiner and later ones with it, as parse demands. A joiner
    // text that is not in kKeywords adds nothing.
    if (conditions_->toPlainText().trimmed().isEmpty())
        conditions_->setPlainText(condition);
    else if (!filterKeyword(joiner_->currentText()).isEmpty())
        conditions_->appendPlainText(filterKeyword(joiner_->currentText()) + QLatin1Char(' ') + condition);
}

void RecordFilterDialog::confirm() {
    // With no condition written yet, the one in the boxes is used, so a single test needs no click
    // on the add button.
    if (conditions_->toPlainText().trimmed().isEmpty()) {
        if (value_->currentText().trimmed().isEmpty()) return;
        addCondition();
    }
    QString error;
    std::optional<RecordFilter> filter = RecordFilter::parse(conditions_->toPlainText(), model_->filterFields(), &error);
    if (!filter) {
        Prompt::warning(this, error);
        return;
    }
    model_->setRowFilter(std::move(filter));
    accept();
}

void OpenRecordFilter(QTableView* grid, QWidget* owner) {
    // A cross cast from the Qt model to its other base class. It gives null both for a model that
    // cannot filter and for a grid without a model.
    auto* model = dynamic_cast<FilterableModel*>(grid->model());
    if (!model) return;
    // Must come before the row count: with a filter that hid every row, the function would
    // otherwise return here and the filter would stay. Cancelling the dialog does not bring the
    // old filter back.
    model->setRowFilter(std::nullopt);  // every loaded row shows again while the dialog is open
    if (grid->model()->rowCount() == 0) return;
    RecordFilterDialog dialog(grid, model, owner);
    Prompt::exec(&dialog);
}

}  // namespace kelvor
