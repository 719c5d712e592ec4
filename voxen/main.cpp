#include "prompt/UiSetup.h"

#include <QApplication>
#include <QLabel>

// The program's window; its working parts arrive with their own changes.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kelvor::setUpChineseUi(app);
    QLabel window(QStringLiteral("Voxen 录分客户端"));
    window.setObjectName(QStringLiteral("TForm1"));
    window.setWindowTitle(QStringLiteral("Voxen 录分客户端"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(640, 400);
    window.show();
    return app.exec();
}
