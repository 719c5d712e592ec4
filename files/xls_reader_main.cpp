// kelvor-xls-reader FILE: writes the first worksheet of an old .xls
// workbook to standard output for Kelvor (see XlsSheet.h), in a process
// limited in memory and processor time, so that a hostile file can end only
// this process.
#include "files/XlsSheet.h"

#include <QString>
#include <cstdio>
#include <sys/resource.h>

namespace {

void limit(int resource, rlim_t value) {
    const rlimit bound{value, value};
    setrlimit(resource, &bound);
}

}  // namespace

// A sanitizer's shadow memory needs address space of its own: fuzzing
// builds bound the child by the declared sizes alone.
#if defined(__SANITIZE_ADDRESS__)
#define KELVOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVOR_SANITIZED 1
#endif
#endif

int main(int argc, char* argv[]) {
#ifndef KELVOR_SANITIZED
    // The largest roster the limits admit (100,000 rows of 32 columns) needs
    // under 200 MB here.
    limit(RLIMIT_AS, rlim_t(768) * 1024 * 1024);
#endif
    limit(RLIMIT_CPU, 120);
    if (argc != 2) return int(kelvor::XlsReaderExit::Unreadable);
    return kelvor::writeXlsSheet(QString::fromLocal8Bit(argv[1]), stdout);
}
