// Every control a person can reach in every window has a name a screen
// reader can say: the tabs of Kelvor's main window, Voxen's window, the two
// screens.
#include "kelvor/MainWindow.h"
#include "show/ShowWindow.h"
#include "support/PeerServer.h"
#include "tikora/TikoraWindow.h"
#include "voxen/VoxenWindow.h"
#include "support/InterviewFixture.h"
#include "ui/AccessibleNames.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"

#include <QDir>
#include <QTabWidget>
#include <QTest>

using namespace kelvor;

class TestAccessibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyReachableControlIsNamed();
};

void TestAccessibility::everyReachableControlIsNamed() {
    Prompt::startScript();
    test::InterviewFixture f({40, 60}, 3);
    f.candidates(QStringLiteral("综合岗"), 2);
    WorkbenchContext context(*f.db, f.clock, f.folder(), QDir::tempPath());
    MainWindow window(context);
    window.LoadInterviewList();
    window.show();
    QStringList unnamed;
    for (int tab = 0; tab < window.pages()->count(); ++tab) {
        window.pages()->setCurrentIndex(tab);
        unnamed << unnamedReachableControls(&window);
    }
    // A further room's Voxen on a copy of the file, and the two screens.
    VoxenWindow::Settings settings{f.folder(), test::closedPort(), test::closedPort(), 2, 1000, 50, 50};
    VoxenWindow voxen(f.reopen(), f.clock, settings);
    voxen.show();
    unnamed << unnamedReachableControls(&voxen);
    TikoraWindow tikora(f.folder(), 0);
    ShowWindow show(f.folder(), 0);
    unnamed << unnamedReachableControls(&tikora) << unnamedReachableControls(&show);
    unnamed.removeDuplicates();
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
    Prompt::stopScript();
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
