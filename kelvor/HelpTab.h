#pragma once

#include "ui/WorkbenchTab.h"

class QTextBrowser;
class QTimer;

namespace kelvor {

// "程序使用说明": the user manual, built into the program.
class HelpTab : public WorkbenchTab {
    Q_OBJECT
public:
    HelpTab(WorkbenchContext& context, QWidget* parent);

    // Loads the manual half a second after the window is ready.
    void showManualWhenReady();
    bool ShowHelpPage();
    QTextBrowser* browser() const { return manualView_; }

private:
    QTextBrowser* manualView_;
    QTimer* manualRetry_;
};

}  // namespace kelvor
