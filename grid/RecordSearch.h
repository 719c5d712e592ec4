#pragma once

#include <QDialog>

class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableView;

namespace kelvor {

// The first row at or after `from` whose stored text in `column` contains
// (or, whole, equals) `text`; letters a to z compare without case unless
// asked; -1 when none does. Stored texts are the EditRole of the model.
int findRecordRow(const QAbstractItemModel& model, int column, const QString& text, int from, bool whole,
                  bool caseSensitive);

// "记录查找": moves the grid's current row to the next row that matches.
class RecordSearchDialog : public QDialog {
    Q_OBJECT
public:
    RecordSearchDialog(QTableView* grid, QWidget* parent);
    // Searches from the first row, or from the row after the current one.
    bool FindRecord(bool fromNextRow);

private:
    QTableView* grid_;
    QComboBox* columns_;
    QComboBox* direction_;
    QCheckBox* caseSensitive_;
    QCheckBox* whole_;
    QLineEdit* text_;
    QVector<int> columnOf_;  // beside the column box: the model column of each title
};

// Opens the dialog through the prompt door; nothing on a grid without rows.
void OpenRecordSearch(QTableView* grid, QWidget* owner);

}  // namespace kelvor
