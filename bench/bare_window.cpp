// The floor of the start-up bench: a bare Qt Widgets program showing one
// window, ending when it is shown as Kelvor does under KELVOR_EXIT_WHEN_SHOWN.
#include "ui/ExitWhenShown.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kelvor::exitWhenFirstWindowShown(app);
    QWidget window;
    window.resize(850, 620);
    window.show();
    return app.exec();
}
