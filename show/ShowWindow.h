#pragma once

#include "display/DisplayFrame.h"

class QLabel;

namespace kelvor {

// The score display: the heading of the last saved candidate in a band
// along the top, its number and mark in three large lines below.
class ShowWindow : public DisplayFrame {
    Q_OBJECT
public:
    explicit ShowWindow(const QString& programFolder, quint16 port = 1982, QWidget* parent = nullptr);

    // The number line and the three large lines, top to bottom.
    QStringList lines() const;

protected:
    void messageReceived(const QString& text) override;
    void layOutLabels() override;

private:
    QWidget* numberBand_;
    QLabel* numberLine_;
    QLabel* firstLine_;
    QLabel* secondLine_;
    QLabel* thirdLine_;
};

}  // namespace kelvor
