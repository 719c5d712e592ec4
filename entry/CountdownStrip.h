#pragma once

#include <QFrame>

class QLabel;
class QPushButton;
class QSpinBox;

namespace kelvor {

class CountdownTimer;
class EndSound;
class LinkClient;

// The interview countdown: minutes box, remaining time, start/stop button.
// With the countdown link connected, starts, stops and ends are sent to the
// countdown display; without it, the end plays end.wav from the program folder.
// Used by Kelvor's score-entry tab and by the entry client.
class CountdownStrip : public QFrame {
    Q_OBJECT
public:
    CountdownStrip(const QString& programFolder, LinkClient& link, int tickIntervalMs, QWidget* parent);

    bool isRunning() const;
    void stopCountdown();  // at program end

private:
    void startOrStop();
    void CountdownTick(int remaining);
    void endCountdown();

    QString programFolder_;
    LinkClient& link_;
    QSpinBox* minutes_;
    QLabel* remaining_;
    QPushButton* startButton_;
    CountdownTimer* timer_;
    EndSound* sound_;
};

}  // namespace kelvor
