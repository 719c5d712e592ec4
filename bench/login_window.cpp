// A floor of the start-up bench: Kelvor's login window shown by a program
// that does nothing else (Chinese set-up, the window, nothing opened), ending
// when it is shown as Kelvor does under KELVOR_EXIT_WHEN_SHOWN. A window
// with text needs the fonts (fontconfig, the CJK font) that a bare window
// never loads.
#include "kelvor/LoginDialog.h"
#include "ui/ExitWhenShown.h"
#include "ui/UiSetup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kelvor::setUpChineseUi(app);
    kelvor::exitWhenFirstWindowShown(app);
    kelvor::LoginDialog login;
    login.show();
    return app.exec();
}
