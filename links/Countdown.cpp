#include "links/Countdown.h"

namespace kelvor {

QString countdownText(int remaining) {
    if (remaining % 60 != 0) return QStringLiteral("%1分%2秒").arg(remaining / 60).arg(remaining % 60);
    return QStringLiteral("%1分60秒").arg(remaining / 60 - 1);
}

QString countdownDigits(int remaining) {
    auto two = [](int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    if (remaining % 60 != 0) return two(remaining / 60) + QLatin1Char(':') + two(remaining % 60);
    return two(remaining / 60 - 1) + QStringLiteral(":60");
}

CountdownTimer::CountdownTimer(int intervalMs, QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &CountdownTimer::tick);
}

void CountdownTimer::start(int seconds) {
    remaining_ = seconds;
    timer_.start();
}

void CountdownTimer::stop() { timer_.stop(); }

void CountdownTimer::tick() {
    --remaining_;
    Q_EMIT ticked(remaining_);
}

}  // namespace kelvor
