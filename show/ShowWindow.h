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

    // Label1, Label15, Label2, Label3.
    QStringList lines() const;

protected:
    void messageReceived(const QString& text) override;
    void layOutLabels() override;

private:
    QWidget* panel2_;
    QLabel* label1_;
    QLabel* label15_;
    QLabel* label2_;
    QLabel* label3_;
};

}  // namespace kelvor
