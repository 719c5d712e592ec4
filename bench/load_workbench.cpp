// The first use of Kelvor's workbench module, in a process of its own (a
// module loads once per process): the milliseconds from asking for the module
// to holding its entry, loading every library it links, printed on stdout.
#include "kelvor/WorkbenchModule.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    QString error;
    const kelvor::RunWorkbench run = kelvor::findWorkbench(kelvor::workbenchFolders(), &error);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!run) return 1;
    std::printf("%.3f\n", ms);
    return 0;
}
