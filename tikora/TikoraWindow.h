#pragma once

#include "display/DisplayFrame.h"

class QLabel;

namespace kelvor {

class CountdownTimer;
class EndSound;

// The countdown digits, as large as the screen allows.
struct DigitSize {
    int pointSize;
    int labelHeight;
};
DigitSize digitSizeForScreenWidth(int width);

// The countdown display: full-screen digits started and stopped by the
// countdown messages of the timing programs.
class TikoraWindow : public DisplayFrame {
    Q_OBJECT
public:
    TikoraWindow(const QString& programFolder, quint16 port = 1981, int tickIntervalMs = 1000,
                 QWidget* parent = nullptr);

    QString digits() const;
    bool counting() const;
    // The digits shown are narrower than the screen (three-digit minutes too).
    bool digitsFit() const;

protected:
    void messageReceived(const QString& text) override;
    void layOutLabels() override;

private:
    void DisplayTick(int remaining);
    void fitDigits();

    QString programFolder_;
    QLabel* remaining_;
    int basePointSize_;
    CountdownTimer* timer_;
    EndSound* sound_;
};

}  // namespace kelvor
