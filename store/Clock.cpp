/*
 * Provides the one shared system clock, built on first use.
 */
#include "store/Clock.h"

namespace kelvor {

const Clock& systemClock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace kelvor
