#include "store/Clock.h"
#include "kelvor/KelvorApp.h"
#include "kelvor/MainWindow.h"
#include "ui/ExitWhenShown.h"
#include "ui/UiSetup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kelvor::setUpChineseUi(app);
    kelvor::exitWhenFirstWindowShown(app);
    int exitCode = 0;
    auto session =
        kelvor::startKelvor(kelvor::programFolder(), kelvor::temporaryFolder(), kelvor::systemClock(), &exitCode);
    if (!session) return exitCode;
    session->window->show();
    return app.exec();
}
