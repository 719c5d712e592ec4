#pragma once

#include "scoring/Tally.h"
#include "entry/MarksSheet.h"
#include "ui/WorkbenchTab.h"

#include <QSet>

class QCheckBox;
class QComboBox;
class QLabel;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kelvor {

class MarksGrid;
class PrintModeChooser;
class TabletGridLink;
class TabletPanel;

// "评分录入界面": choose subject and candidate, type the judges' marks, save
// them with a tally; the print modes and the log of remote entries.
class ScoreEntryTab : public WorkbenchTab {
    Q_OBJECT
public:
    ScoreEntryTab(WorkbenchContext& context, QWidget* parent);

    void enterTab() override;
    void ClearScoreEntry();
    // Shows or hides the log of records received from entry clients.
    void setEntryLogVisible(bool visible);
    // Adds a line at the top of that log.
    void addEntryLogLine(const QString& line);

    MarksGrid* marksGrid() const { return marksGrid_; }
    TabletPanel* tabletPanel() const { return tablets_; }
    QString currentRecord() const;

    // Typed marks not yet saved are offered for saving (before the candidate,
    // the subject or the tab changes, and before the window closes).
    void offerUnsavedMarks();
    bool hasUnsavedMarks() const;

Q_SIGNALS:
    // A save was committed: what the score display shows, and the candidate's number.
    void candidateSaved(const kelvor::DisplayLine& line, const QString& number);
    // The print preview of a score sheet was closed.
    void sheetPrinted();

protected:
    // Leaving the tab, or closing the window, offers the typed marks for saving.
    void hideEvent(QHideEvent* event) override;

private:
    void subjectChosen(int index);  // subject
    void candidateChosen(int index);  // candidate
    void saveChosenCandidate();       // 保存统分
    void warnAboutPanelOnce(const QString& subject);
    void warnAboutPanelOnce(const QString& subject, const std::optional<QString>& room);
    bool consentIfPublished(TallyRequest* rq);
    bool saveCandidate(const QString& record, const QString& number);
    void ShowHistory();               // 修改记录
    void NextCandidate();             // Ctrl+N
    void warnAboutItemShares();
    void PrintScoreSheet();           // 打印统分
    void PrintLastSaved();            // 打印上一位 (Ctrl+Shift+P)
    void printSheetOf(const QString& record, const QString& subject, const QString& number,
                      const QVector<QStringList>& cells);
    void sayLastSaved(const QString& subject, const QString& number);
    void OpenCandidateMarks();
    void LoadMarksGrid(const MarksSheet& sheet);

    QComboBox* subjectChooser_;
    QComboBox* candidateChooser_;
    QLineEdit* interviewMark_;   // 面试得分
    QLineEdit* rank_;   // 排名
    QLineEdit* highest_;  // 最高分
    QLineEdit* lowest_;  // 最低分
    QLineEdit* writtenMark_;  // 笔试得分
    QPushButton* saveButton_;
    QPushButton* printButton_;
    QPushButton* historyButton_;  // 修改记录
    QPushButton* printLastButton_;  // 打印上一位
    QCheckBox* advance_;     // 保存后转到下一考生
    QLabel* lastSavedLabel_;
    struct LastSaved {
        QString record, subject, number;
    } lastSaved_;
    PrintModeChooser* printModes_;
    MarksGrid* marksGrid_;
    QGroupBox* remoteLogBox_;
    QListWidget* remoteLog_;
    TabletPanel* tablets_;
    TabletGridLink* tabletLink_;
    QVector<QString> records_;  // beside the candidate box
    MarksSheet sheet_;
    QString shownRecord_;  // the candidate whose marks the grid shows
    QString shownNumber_;
    QSet<QString> sharesWarned_;  // interviews whose item shares were said not to make 100
};

}  // namespace kelvor
