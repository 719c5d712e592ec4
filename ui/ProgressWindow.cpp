#include "ui/ProgressWindow.h"

#include "ui/Prompt.h"

#include <QProgressDialog>

#include <limits>

namespace kelvor {

ProgressWindow::ProgressWindow(QWidget* parent, const QString& label, bool cancellable) : scope_(this) {
    if (Prompt::scripted()) {
        Prompt::progressShown(label);
        return;
    }
    dialog_ = new QProgressDialog(label, cancellable ? QStringLiteral("取消") : QString(), 0, 0, parent);
    dialog_->setObjectName(QStringLiteral("ProgressWindow"));
    dialog_->setWindowTitle(QStringLiteral("请稍候"));
    dialog_->setWindowModality(Qt::WindowModal);
    // Shown by this class once the work has run a second, whatever Qt's
    // estimate of what is left: a busy machine's estimate kept it hidden.
    dialog_->setMinimumDuration(std::numeric_limits<int>::max());
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    sinceRedraw_.start();
    running_.start();
}

ProgressWindow::~ProgressWindow() { delete dialog_; }

void ProgressWindow::finish() {
    delete dialog_;
    dialog_ = nullptr;
    finished_ = true;
}

bool ProgressWindow::report(qint64 done, qint64 total) {
    if (finished_) return true;
    ++reports_;
    if (!dialog_) return !Prompt::progressCancelledAt(reports_);
    // Drawing costs more than a step of the work: at most twenty times a second.
    if (reports_ > 1 && sinceRedraw_.elapsed() < 50 && done < total) return !dialog_->wasCanceled();
    sinceRedraw_.restart();
    if (!dialog_->isVisible() && running_.elapsed() >= kShowAfterMs) dialog_->show();
    // The bar counts in thousandths, so that byte counts past 2^31 fit.
    dialog_->setMaximum(1000);
    dialog_->setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0);
    return !dialog_->wasCanceled();
}

}  // namespace kelvor
