#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace kelvor {

// The countdown as the timing programs show it: "9分59秒"; a whole number of
// minutes as one minute less and 60 seconds ("8分60秒" for 540 seconds).
QString countdownText(int remaining);
// The countdown as the display shows it: "09:59"; "08:60" for 540 seconds.
QString countdownDigits(int remaining);

// Remaining seconds and the one-second timer that counts them down, on the
// user-interface thread. The interval can be shortened for tests.
class CountdownTimer : public QObject {
    Q_OBJECT
public:
    explicit CountdownTimer(int intervalMs = 1000, QObject* parent = nullptr);

    // Sets the remaining seconds and starts ticking (first tick one interval later).
    void start(int seconds);
    void stop();
    bool isRunning() const { return timer_.isActive(); }
    int remaining() const { return remaining_; }

Q_SIGNALS:
    // After each tick's decrease.
    void ticked(int remaining);

private:
    void tick();

    QTimer timer_;
    int remaining_ = 0;
};

}  // namespace kelvor
