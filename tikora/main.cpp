#include "display/SingleInstance.h"
#include "ui/ExitWhenShown.h"
#include "ui/Prompt.h"
#include "ui/SiteFolder.h"
#include "ui/UiSetup.h"
#include "tikora/TikoraWindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kelvor::setUpChineseUi(app);
    kelvor::exitWhenFirstWindowShown(app);
    kelvor::SingleInstance instance(QStringLiteral("My Run Tikora!"));
    if (!instance.claim()) return 0;
    QApplication::setApplicationDisplayName(QStringLiteral("倒计时显示"));
    const kelvor::SiteFolder site = kelvor::siteFolderOfThisProgram();
    if (!site.error.isEmpty()) {
        kelvor::Prompt::error(nullptr, site.error);
        return 1;
    }
    // A screen asks nothing at its first start (an unattended display PC
    // comes up by itself): its INI file is written anew at every start.
    kelvor::TikoraWindow window(site.folder);
    QObject::connect(&instance, &kelvor::SingleInstance::activationRequested, &window, &kelvor::TikoraWindow::activate);
    window.show();
    window.start();
    return app.exec();
}
