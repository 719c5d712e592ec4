#pragma once

#include <functional>

#include "entry/MarksSheet.h"

#include <QString>
#include <QVector>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kelvor {

class Clock;
class CountdownStrip;
class Database;
class EntryForwarder;
class LinkClient;
class MarksGrid;
class PrintModeChooser;
class TabletGridLink;
class TabletPanel;

// The entry client of a further interview room: choose interview, subject
// and candidate on this room's copy of the database, type and save the
// judges' marks, print the score sheet, and forward every save to Kelvor.
class VoxenWindow : public QWidget {
    Q_OBJECT
public:
    struct Settings {
        QString programFolder;
        quint16 entryPort = 1983;
        quint16 countdownPort = 1981;
        int tickIntervalMs = 1000;
        int connectWaitMs = 1000;  // how long a save waits for the entry link
        int quietMs = 1000;        // an unsigned reply is whole after this quiet time
        int retryMs = 10000;       // reconnect interval while saves wait for Kelvor
    };

    // `db` may be empty when Data.mdb could not be opened; the window then
    // offers only its placeholders.
    VoxenWindow(std::unique_ptr<Database> db, const Clock& clock, Settings settings, QWidget* parent = nullptr);
    ~VoxenWindow() override;

    // Loads the interviews and opens the entry link.
    void start();
    int progress() const;
    // Saves that Kelvor has not yet confirmed.
    int pendingSaves() const;
    // What follows joining Kelvor again for a new roster: the program starts
    // anew on the new Data.mdb (tests put their own here).
    void setRestart(std::function<void()> restart) { restart_ = std::move(restart); }
    TabletPanel* tabletPanel() const { return tablets_; }

protected:
    // Closing offers typed marks that were not saved.
    void closeEvent(QCloseEvent* event) override;

private:
    void interviewChosen(int index);  // interview
    void subjectChosen(int index);  // subject
    bool rosterMatchesKelvor(const QString& candidate);
    void candidateChosen(int index);  // candidate
    void saveChosenCandidate();       // 保存统分
    void saveCandidate(const QString& candidate);
    void offerUnsavedMarks();
    void printScoreSheet();              // 打印统分
    void LoadMarksGrid(const MarksSheet& sheet);
    void forwardToKelvor();
    void showPending(int count);
    void advanceProgress();
    QString record() const;
    QString candidateTitle() const;

    std::unique_ptr<Database> db_;
    const Clock& clock_;
    Settings settings_;
    QString code_;                 // current interview code; empty while none is chosen
    QVector<QString> codes_;       // beside the interview box
    QVector<QString> records_;     // beside the candidate box
    MarksSheet sheet_;             // the candidate the grid shows
    QString shownRecord_;
    QString shownNumber_;
    QString shownTitle_;  // "名称：…；科目：…；序号：…" of that candidate
    QComboBox* interviewChooser_;
    QComboBox* subjectChooser_;
    std::function<void()> restart_;
    QComboBox* candidateChooser_;
    QLineEdit* totalBasedMark_;
    QLineEdit* itemBasedMark_;
    QPushButton* saveButton_;
    QPushButton* printButton_;
    PrintModeChooser* printModes_;
    MarksGrid* marksGrid_;
    QProgressBar* sendProgress_;
    QLabel* pendingCount_;  // 待发送 N
    QCheckBox* countdownSwitch_;
    EntryForwarder* forwarder_;
    LinkClient* countdownLink_;
    CountdownStrip* countdown_;
    TabletPanel* tablets_;  // this room's judges' tablets
    TabletGridLink* tabletLink_;
};

}  // namespace kelvor
