/*
 * Keeps the current progress sink in one pointer per thread, which nested scopes replace and put
 * back, so a report reaches only a sink installed on the thread doing the work.
 */
#include "store/WorkProgress.h"

namespace kelvor {

namespace {

WorkProgressSink*& currentSink() {
    static thread_local WorkProgressSink* sink = nullptr;
    return sink;
}

}  // namespace

WorkProgressScope::WorkProgressScope(WorkProgressSink* sink) : previous_(currentSink()) { currentSink() = sink; }

// Scopes must end in the reverse order of their creation, on their own thread, or a stale sink
// comes back.
WorkProgressScope::~WorkProgressScope() { currentSink() = previous_; }

bool workMayContinue(qint64 done, qint64 total) {
    WorkProgressSink* sink = currentSink();
    return !sink || sink->report(done, total);
}

void reportWorkProgress(qint64 done, qint64 total) {
    if (!workMayContinue(done, total)) throw WorkCancelled();
}

}  // namespace kelvor
