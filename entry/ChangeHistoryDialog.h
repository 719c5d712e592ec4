#pragma once

#include <QDialog>
#include <QString>

class QTableWidget;

namespace kelvor {

class Clock;
class Database;

// "修改记录": every journalled change of one candidate (time, source, what,
// 面试得分 before and after), the undo of the last change, and the check of
// the whole journal's hash chain.
class ChangeHistoryDialog : public QDialog {
    Q_OBJECT
public:
    ChangeHistoryDialog(Database& db, const Clock& clock, QString interviewCode, QString recordNumber,
                        QString candidateTitle, QWidget* parent);

    bool undone() const { return undone_; }
    int rows() const;

    void UndoLastChange();
    void VerifyJournal();

private:
    void load();

    Database& db_;
    const Clock& clock_;
    QString code_;
    QString record_;
    QTableWidget* grid_;
    bool undone_ = false;
};

// The 面试得分 a snapshot holds ("" when it has no results row).
QString finalMarkOf(const QString& snapshot);

}  // namespace kelvor
