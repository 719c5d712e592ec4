#include "core/Clock.h"
#include "core/Database.h"
#include "kelvor/MainWindow.h"
#include "kelvor/Startup.h"
#include "kelvor/workbench/WorkbenchContext.h"
#include "prompt/UiSetup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kelvor::setUpChineseUi(app);

    const QString folder = kelvor::programFolder();
    std::unique_ptr<kelvor::Database> db = kelvor::openWorkbenchDatabase(folder);
    if (!db) return 1;
    if (!kelvor::logIn(*db)) return 0;

    kelvor::WorkbenchContext context{*db, kelvor::systemClock(), folder, kelvor::temporaryFolder(), {}, {}, false};
    kelvor::MainWindow window(context);
    window.LoadInterviewList();
    window.show();
    return app.exec();
}
