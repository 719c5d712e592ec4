#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QTabWidget;

namespace kelvor {

class JournalHeadKeeper;

class CountdownStrip;
class EntryServer;
class ExchangeTab;
class HelpTab;
class LinkClient;
class ResultsTab;
class RosterTab;
class ScoreEntryTab;
class SetupTab;
struct WorkbenchContext;

// Kelvor's main window: the title strip, the six tabs, the two strips that
// float at the right end of the tab row, and the rule that gates the tabs.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    enum Page { SetupPage = 0, RosterPage, ScoreEntryPage, ResultsPage, ExchangePage, HelpPage };

    explicit MainWindow(WorkbenchContext& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The size the window opens at (within the screen): large enough for the
    // score-entry tab to show seven judges' rows with the tablets' box open.
    static QSize firstSize() { return {1000, 900}; }

    // (Re)loads the interviews; with one present the newest is chosen. Shows tab 0.
    void LoadInterviewList();

    QTabWidget* pages() const { return pageControl_; }
    SetupTab* setupTab() const { return setupTab_; }
    RosterTab* rosterTab() const { return rosterTab_; }
    ScoreEntryTab* scoreEntryTab() const { return scoreEntryTab_; }
    ResultsTab* resultsTab() const { return resultsTab_; }
    HelpTab* helpTab() const { return helpTab_; }
    EntryServer* entryServer() const { return entryServer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void tabChosen(int index);
    void FormResize();

    WorkbenchContext& context_;
    QLabel* title_;
    QTabWidget* pageControl_;
    SetupTab* setupTab_;
    RosterTab* rosterTab_;
    ScoreEntryTab* scoreEntryTab_;
    ResultsTab* resultsTab_;
    HelpTab* helpTab_;
    ExchangeTab* exchangeTab_;
    void entryServerSwitched(bool ticked);  // remote entry server switch

    LinkClient* countdownLink_;
    EntryServer* entryServer_;
    JournalHeadKeeper* journalHeads_ = nullptr;
    LinkClient* displayLink_;
    CountdownStrip* countdownStrip_;  // on the score-entry tab
    QFrame* displayTypeStrip_;  // on the results tab
    bool switchingBack_ = false;
};

}  // namespace kelvor
