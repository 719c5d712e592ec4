#pragma once

#include "store/DbError.h"

#include <QtGlobal>

namespace kelvor {

// Long operations (imports, exports, archives, backups) report how far they
// are through the sink the user interface installed for them, if any; the
// sink may answer that the person asked to stop.
class WorkProgressSink {
public:
    virtual ~WorkProgressSink() = default;
    // `done` of `total` steps; false when the work is to stop.
    virtual bool report(qint64 done, qint64 total) = 0;
};

// Installs a sink for its lifetime (the innermost scope reports).
class WorkProgressScope {
public:
    explicit WorkProgressScope(WorkProgressSink* sink);
    ~WorkProgressScope();
    WorkProgressScope(const WorkProgressScope&) = delete;
    WorkProgressScope& operator=(const WorkProgressScope&) = delete;

private:
    WorkProgressSink* previous_;
};

// Stopped work: the operation undoes what it started (its transaction rolls
// back, its partial files go) before this reaches the user.
class WorkCancelled : public DbError {
public:
    WorkCancelled() : DbError(QStringLiteral("已取消，没有做任何修改。"), Kind::Refused) {}
};

// Reports progress; false when the person asked to stop. For callbacks that
// must not throw (the archive library's); true when no sink is installed.
bool workMayContinue(qint64 done, qint64 total);
// Reports progress and throws WorkCancelled when the person asked to stop.
void reportWorkProgress(qint64 done, qint64 total);

}  // namespace kelvor
