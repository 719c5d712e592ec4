#pragma once

#include "kelvor/MainWindow.h"
#include "results/ResultsTab.h"
#include "ui/WorkbenchContext.h"
#include "support/TempDatabase.h"

#include <QAction>
#include <QMenu>
#include <QTableView>

namespace kelvor::test {

// Kelvor's main window on a test database, showing the results tab.
struct ResultsWindow {
    WorkbenchContext context;
    MainWindow window;

    explicit ResultsWindow(TempDatabase& t)
        : context(*t.db, t.clock, t.folder(), QDir::tempPath()), window(context) {
        window.LoadInterviewList();
        window.pages()->setCurrentIndex(MainWindow::ResultsPage);
    }
    QTableView* grid() const { return window.resultsTab()->grid(); }
    QMenu* menu() const { return window.resultsTab()->findChild<QMenu*>(QStringLiteral("gridMenu")); }
    // The grid menu's entry of a command number (101 to 107).
    QAction* command(int tag) const {
        for (QAction* action : menu()->actions())
            if (action->data() == tag) return action;
        return nullptr;
    }
};

}  // namespace kelvor::test
