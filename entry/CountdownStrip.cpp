/*
 * Turns a number of minutes into a ticking display and tells a connected link about each start,
 * stop and end. The start button's caption doubles as the state: startOrStop reads it to choose
 * its branch, and endCountdown puts it back. Ticks arrive in CountdownTick, which at zero reaches
 * endCountdown either directly or through the sound's finished signal.
 */
#include "entry/CountdownStrip.h"

#include "links/Countdown.h"
#include "links/EndSound.h"
#include "links/LinkClient.h"
#include "ui/FormLayout.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace kelvor {

namespace {

// Compared with the button's text in startOrStop, so setting any other caption on the button would
// make the next click count as a stop.
const QString kStart = QStringLiteral("开始倒计时");
const QString kStop = QStringLiteral("停止倒计时");

}  // namespace

// The timer and the sound are children of the strip and are deleted with it; the link is only
// referenced and must outlive it.
CountdownStrip::CountdownStrip(const QString& programFolder, LinkClient& link, int tickIntervalMs, QWidget* parent)
    : QFrame(parent),
      programFolder_(programFolder),
      link_(link),
      timer_(new CountdownTimer(tickIntervalMs, this)),
      sound_(new EndSound(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    minutes_ = new QSpinBox(this);
    minutes_->setObjectName(QStringLiteral("countdownMinutes"));
    // The minimum of 1 keeps a start from ever being given zero seconds.
    minutes_->setRange(1, 1000);
    minutes_->setValue(10);
    auto* minutesCaption = captionFor(minutes_, QStringLiteral("时间设定："));
    minutesCaption->setObjectName(QStringLiteral("countdownCaption"));
    auto* minutesUnit = new QLabel(QStringLiteral("分钟"), this);
    minutesUnit->setObjectName(QStringLiteral("countdownUnit"));
    remaining_ = new QLabel(QStringLiteral("0分0秒"), this);
    remaining_->setObjectName(QStringLiteral("countdownRemaining"));
    remaining_->setMinimumWidth(72);
    remaining_->setAlignment(Qt::AlignCenter);
    QPalette red = remaining_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    remaining_->setPalette(red);
    QFont bold = remaining_->font();
    bold.setBold(true);
    remaining_->setFont(bold);
    startButton_ = new QPushButton(kStart, this);
    startButton_->setObjectName(QStringLiteral("countdownButton"));
    layout->addWidget(minutesCaption);
    layout->addWidget(minutes_);
    layout->addWidget(minutesUnit);
    layout->addWidget(remaining_, 1);
    layout->addWidget(startButton_);

    connect(startButton_, &QPushButton::clicked, this, &CountdownStrip::startOrStop);
    connect(timer_, &CountdownTimer::ticked, this, &CountdownStrip::CountdownTick);
    connect(sound_, &EndSound::finished, this, &CountdownStrip::endCountdown);
}

// Still true after the timer has stopped at zero, for as long as the end sound plays.
bool CountdownStrip::isRunning() const { return timer_->isRunning() || sound_->isPlaying(); }

void CountdownStrip::stopCountdown() { timer_->stop(); }

void CountdownStrip::startOrStop() {
    if (startButton_->text() == kStart) {
        startButton_->setText(kStop);
        // 10 minutes give 600, sent as "start600".
        const int seconds = minutes_->value() * 60;
        if (link_.isConnected()) link_.send(QStringLiteral("start%1").arg(seconds));
        timer_->start(seconds);
        return;
    }
    // The remaining time keeps its last shown value after a manual stop.
    startButton_->setText(kStart);
    if (link_.isConnected()) link_.send(QStringLiteral("stop"));
    timer_->stop();
}

void CountdownStrip::CountdownTick(int remaining) {
    if (remaining != 0) {
        remaining_->setText(countdownText(remaining));
        remaining_->repaint();
        return;
    }
    // Stopped before the end is announced, whichever branch follows.
    timer_->stop();
    const QString wav = QDir(programFolder_).filePath(QStringLiteral("end.wav"));
    if (link_.isConnected()) {
        link_.send(QStringLiteral("over"));
        endCountdown();
    } else if (QFile::exists(wav)) {
        sound_->play(wav);  // the end is shown when the sound is over
    } else {
        endCountdown();
    }
}

void CountdownStrip::endCountdown() {
    remaining_->setText(QStringLiteral("计时结束"));
    remaining_->repaint();
    startButton_->setText(kStart);
}

}  // namespace kelvor
