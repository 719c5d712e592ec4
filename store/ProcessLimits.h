#pragma once

#include <sys/resource.h>

// The bounds a child process that reads files from anyone puts on itself
// before it opens one (kelvor-xls-reader, kelvor-sheet-reader): a hostile
// file can then end only that process.
namespace kelvor {

// A sanitizer's shadow memory needs address space of its own: fuzzing
// builds bound the child by processor time alone.
#if defined(__SANITIZE_ADDRESS__)
#define KELVOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVOR_SANITIZED 1
#endif
#endif

inline void limitThisProcess(rlim_t addressSpaceBytes, rlim_t processorSeconds) {
    const auto limit = [](int resource, rlim_t value) {
        const rlimit bound{value, value};
        setrlimit(resource, &bound);
    };
#ifndef KELVOR_SANITIZED
    limit(RLIMIT_AS, addressSpaceBytes);
#else
    (void)addressSpaceBytes;
#endif
    limit(RLIMIT_CPU, processorSeconds);
}

}  // namespace kelvor
