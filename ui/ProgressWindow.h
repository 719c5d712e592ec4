#pragma once

#include "store/WorkProgress.h"

#include <QElapsedTimer>
#include <QString>

class QProgressDialog;
class QWidget;

namespace kelvor {

// The progress bar of one long operation, shown while it runs: it appears
// only when the work takes longer than a second, and offers "取消" when the
// operation can stop without leaving anything half-done. Reports reach it
// through WorkProgressScope while the window lives.
class ProgressWindow : public WorkProgressSink {
public:
    ProgressWindow(QWidget* parent, const QString& label, bool cancellable);
    ~ProgressWindow() override;

    bool report(qint64 done, qint64 total) override;
    // Closes the window before the result is said; later reports are ignored.
    void finish();

private:
    QProgressDialog* dialog_ = nullptr;
    WorkProgressScope scope_;
    static constexpr int kShowAfterMs = 1000;
    QElapsedTimer sinceRedraw_;
    QElapsedTimer running_;
    qint64 reports_ = 0;
    bool finished_ = false;
};

}  // namespace kelvor
