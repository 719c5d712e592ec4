#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

class QComboBox;
class QPlainTextEdit;
class QTableView;

namespace kelvor {

// A filter expression of the record filter: one condition per line,
// "字段 操作 '值'", the lines after the first led by "and" or "or";
// operations like, not like (with % for any run of characters), =, <>, >, <,
// >=, <=. Conditions are joined in the order written, without precedence.
class RecordFilter {
public:
    // Empty when the text cannot be read; `error` then says why.
    static std::optional<RecordFilter> parse(const QString& text, const QStringList& fields, QString* error);
    // `value(field index)` gives the row's stored text of a field.
    bool matches(const std::function<QString(int)>& value) const;

private:
    struct Condition {
        bool orJoined = false;
        int field = -1;
        QString op;
        QString constant;
    };
    QVector<Condition> conditions_;
};

// A grid model that can hide the rows a filter does not match.
class FilterableModel {
public:
    virtual ~FilterableModel() = default;
    virtual QStringList filterFields() const = 0;  // field names, by model column
    virtual void setRowFilter(std::optional<RecordFilter> filter) = 0;
};

// Turns "包含" … "或者" into the keyword the expression uses; empty for other texts.
QString filterKeyword(const QString& shown);
// One line of the condition text for a column, a comparison and a value.
QString filterCondition(const QString& field, const QString& comparison, const QString& value);

// "记录筛选": builds the condition text and applies it to the grid.
class RecordFilterDialog : public QDialog {
    Q_OBJECT
public:
    RecordFilterDialog(QTableView* grid, FilterableModel* model, QWidget* parent);

private:
    void addCondition();
    void confirm();
    void suggestValues();
    QString chosenField() const;

    QTableView* grid_;
    FilterableModel* model_;
    QComboBox* joiner_;
    QComboBox* column_;
    QComboBox* comparison_;
    QComboBox* value_;
    QPlainTextEdit* conditions_;
    QStringList fieldOfTitle_;  // beside the column box
    QVector<int> columnOfTitle_;
};

void OpenRecordFilter(QTableView* grid, QWidget* owner);

}  // namespace kelvor
