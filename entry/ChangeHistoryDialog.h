#pragma once

#include "scoring/JournalChain.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kelvor {

class Clock;
class Database;

// "修改记录": every journalled change of one candidate (time, source, what,
// 面试得分 before and after), the undo of the last change, and the check of
// the whole journal (its chain, the heads printed on sheets or carried by
// archives, and every candidate's stored results against it).
class ChangeHistoryDialog : public QDialog {
    Q_OBJECT
public:
    ChangeHistoryDialog(Database& db, const Clock& clock, QString interviewCode, QString recordNumber,
                        QString candidateTitle, QWidget* parent);

    bool undone() const { return undone_; }
    int rows() const;

    void UndoLastChange();
    void VerifyJournal();

    // Offers "读取数据包的记录头…", which fills the head from an exchange
    // archive or a backup through `reader`.
    void setArchiveHeadReader(std::function<std::optional<JournalHead>(const QString&)> reader);
    // The newest head this program saw (kept outside the database): the
    // journal must still reach it.
    void setLastSeenHead(const std::optional<JournalHead>& head) { lastSeen_ = head; }
    void ReadArchiveHead();

private:
    std::optional<JournalHead> lastSeen_;
    void load();

    Database& db_;
    const Clock& clock_;
    QString code_;
    QString record_;
    QTableWidget* grid_;
    QLineEdit* anchor_;
    QPushButton* readArchive_;
    std::function<std::optional<JournalHead>(const QString&)> readArchiveHead_;
    bool undone_ = false;
};

// The 面试得分 a snapshot holds ("" when it has no results row).
QString finalMarkOf(const QString& snapshot);

}  // namespace kelvor
