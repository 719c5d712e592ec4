#include "core/Clock.h"
#include "kelvor/KelvorApp.h"
#include "kelvor/MainWindow.h"
#include "prompt/ExitWhenShown.h"
#include "prompt/UiSetup.h"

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
