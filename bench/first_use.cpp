// The first use of a piece Kelvor loads only when it is needed, in a process
// of its own (a library loads once per process): the milliseconds from asking
// for it to holding it, printed on stdout. The argument names the piece:
// "workbench" (the main window's module, with every library it links) or
// "server" (the PostgreSQL client library and its functions).
#include "kelvor/WorkbenchModule.h"
#include "store/DbError.h"
#include "store/PgLibrary.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const bool server = argc > 1 && std::strcmp(argv[1], "server") == 0;
    QElapsedTimer timer;
    timer.start();
    bool loaded = false;
    if (server) {
        try {
            loaded = kelvor::pq().PQclear != nullptr;
        } catch (const kelvor::DbError&) {
        }
    } else {
        QString error;
        loaded = kelvor::findWorkbench(kelvor::workbenchFolders(), &error) != nullptr;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!loaded) return 1;
    std::printf("%.3f\n", ms);
    return 0;
}
