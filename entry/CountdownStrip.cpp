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

const QString kStart = QStringLiteral("开始倒计时");
const QString kStop = QStringLiteral("停止倒计时");

}  // namespace

CountdownStrip::CountdownStrip(const QString& programFolder, LinkClient& link, int tickIntervalMs, QWidget* parent)
    : QFrame(parent),
      programFolder_(programFolder),
      link_(link),
      timer_(new CountdownTimer(tickIntervalMs, this)),
      sound_(new EndSound(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    spinEdit3_ = new QSpinBox(this);
    spinEdit3_->setObjectName(QStringLiteral("SpinEdit3"));
    spinEdit3_->setRange(1, 1000);
    spinEdit3_->setValue(10);
    auto* label13 = captionFor(spinEdit3_, QStringLiteral("时间设定："));
    label13->setObjectName(QStringLiteral("Label13"));
    auto* label14 = new QLabel(QStringLiteral("分钟"), this);
    label14->setObjectName(QStringLiteral("Label14"));
    label15_ = new QLabel(QStringLiteral("0分0秒"), this);
    label15_->setObjectName(QStringLiteral("Label15"));
    label15_->setMinimumWidth(72);
    label15_->setAlignment(Qt::AlignCenter);
    QPalette red = label15_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    label15_->setPalette(red);
    QFont bold = label15_->font();
    bold.setBold(true);
    label15_->setFont(bold);
    bitBtn7_ = new QPushButton(kStart, this);
    bitBtn7_->setObjectName(QStringLiteral("BitBtn7"));
    layout->addWidget(label13);
    layout->addWidget(spinEdit3_);
    layout->addWidget(label14);
    layout->addWidget(label15_, 1);
    layout->addWidget(bitBtn7_);

    connect(bitBtn7_, &QPushButton::clicked, this, &CountdownStrip::BitBtn7Click);
    connect(timer_, &CountdownTimer::ticked, this, &CountdownStrip::CountdownTick);
    connect(sound_, &EndSound::finished, this, &CountdownStrip::endCountdown);
}

bool CountdownStrip::isRunning() const { return timer_->isRunning() || sound_->isPlaying(); }

void CountdownStrip::stopCountdown() { timer_->stop(); }

void CountdownStrip::BitBtn7Click() {
    if (bitBtn7_->text() == kStart) {
        bitBtn7_->setText(kStop);
        const int seconds = spinEdit3_->value() * 60;
        if (link_.isConnected()) link_.send(QStringLiteral("start%1").arg(seconds));
        timer_->start(seconds);
        return;
    }
    bitBtn7_->setText(kStart);
    if (link_.isConnected()) link_.send(QStringLiteral("stop"));
    timer_->stop();
}

void CountdownStrip::CountdownTick(int remaining) {
    if (remaining != 0) {
        label15_->setText(countdownText(remaining));
        label15_->repaint();
        return;
    }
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
    label15_->setText(QStringLiteral("计时结束"));
    label15_->repaint();
    bitBtn7_->setText(kStart);
}

}  // namespace kelvor
