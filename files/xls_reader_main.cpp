// kelvor-xls-reader FILE: writes the first worksheet of an old .xls
// workbook to standard output for Kelvor (see XlsSheet.h), in a process
// limited in memory and processor time, so that a hostile file can end only
// this process.
#include "files/XlsSheet.h"
#include "store/ProcessLimits.h"

#include <QString>
#include <cstdio>

int main(int argc, char* argv[]) {
    // The largest roster the limits admit (100,000 rows of 32 columns) needs
    // under 200 MB here.
    kelvor::limitThisProcess(rlim_t(768) * 1024 * 1024, 120);
    if (argc != 2) return int(kelvor::XlsReaderExit::Unreadable);
    return kelvor::writeXlsSheet(QString::fromLocal8Bit(argv[1]), stdout);
}
