#include "prompt/UiSetup.h"

#include <QApplication>
#include <QLabel>

// The program's window; its working parts arrive with their own changes.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kelvor::setUpChineseUi(app);
    QLabel window(QStringLiteral("倒计时显示"));
    window.setObjectName(QStringLiteral("TForm1"));
    window.setWindowTitle(QStringLiteral("倒计时显示"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(640, 400);
    window.show();
    return app.exec();
}
