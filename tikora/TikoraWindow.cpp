/*
 * Shows a countdown in large red digits, driven by text messages that arrive through the display
 * frame. A start message restarts the timer with the seconds it carries, and each tick then
 * rewrites the label and refits its font to the width. A tick at zero or below stops the timer,
 * shows the end text and plays a sound if the program folder has one. The base font size is chosen
 * once at construction, and later fitting works from it.
 */
#include "tikora/TikoraWindow.h"

#include "links/Countdown.h"
#include "links/EndSound.h"
#include "links/JoinWire.h"
#include "links/PeerIni.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>

namespace kelvor {

namespace {

const QString kInstructions = QStringLiteral(
    "\r\n程序说明：\r\n\r\n　　请将目录中生成的“Tikora.ini”文件拷贝到Kelvor程序所在目录，\r\n\r\n然后再运行Kelvor程序。"
    "\r\n\r\n　　注：请通过右键菜单来操作倒计时显示程序。\r\n");

// Returns the first installed family in order of preference. With none of them installed the name
// is empty and Qt picks a default font.
QString digitFamily() {
    const QStringList families = QFontDatabase::families();
    for (const QString& family : {QStringLiteral("新宋体"), QStringLiteral("NSimSun"), QStringLiteral("Noto Sans Mono CJK SC"),
                                  QStringLiteral("Noto Sans CJK SC")})
        if (families.contains(family)) return family;
    return QString();
}

}  // namespace

// Only widths of exactly 800 and 1024 have sizes of their own. Any other width, 1280 or 1920
// alike, gets 380 points and a label 507 pixels high.
DigitSize digitSizeForScreenWidth(int width) {
    if (width == 800) return {235, 313};
    if (width == 1024) return {302, 403};
    return {380, 507};
}

TikoraWindow::TikoraWindow(const QString& programFolder, quint16 port, int tickIntervalMs, QWidget* parent)
    : DisplayFrame({programFolder, kTikoraIni, port, QStringLiteral("倒计时显示"), kInstructions, cutCountdownText},
                   parent),
      programFolder_(programFolder),
      timer_(new CountdownTimer(tickIntervalMs, this)),
      sound_(new EndSound(this)) {
    setWindowTitle(QStringLiteral("倒计时显示"));
    joinAs(kJoinCountdown);
    remaining_ = new QLabel(QStringLiteral("00:00"), panel());
    remaining_->setObjectName(QStringLiteral("remainingTime"));
    remaining_->setAlignment(Qt::AlignCenter);
    QPalette red = remaining_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    remaining_->setPalette(red);
    const DigitSize size = digitSizeForScreenWidth(width());
    QFont font(digitFamily());
    font.setBold(true);
    font.setPointSize(size.pointSize);
    // Kept apart from the label's font, which fitDigits() overwrites with smaller sizes.
    basePointSize_ = size.pointSize;
    remaining_->setFont(font);
    remaining_->setFixedHeight(size.labelHeight);
    connect(timer_, &CountdownTimer::ticked, this, &TikoraWindow::DisplayTick);
    layOutLabels();
}

QString TikoraWindow::digits() const { return remaining_->text(); }

bool TikoraWindow::counting() const { return timer_->isRunning(); }

void TikoraWindow::layOutLabels() {
    if (!remaining_) return;
    // The label spans the panel's width and is centred vertically: 507 high in a panel of 1080
    // gives a top of 286.
    remaining_->setGeometry(0, (panel()->height() - remaining_->height()) / 2, panel()->width(), remaining_->height());
}

void TikoraWindow::messageReceived(const QString& text) {
    if (text == QStringLiteral("stop")) {
        timer_->stop();
        return;
    }
    if (text == QStringLiteral("over")) return;
    // At least one character must follow "start", so a bare "start" is ignored and leaves a
    // running countdown alone. "start90" counts from 90 seconds.
    if (text.size() > 5 && text.startsWith(QStringLiteral("start"))) {
        timer_->stop();
        bool ok = false;
        const int seconds = text.mid(5).toInt(&ok);
        // The old countdown has already been stopped, so a start message with an unreadable number
        // leaves the timer stopped.
        if (ok) timer_->start(seconds);
    }
}

// Three-digit minutes at the full size would be wider than the screen: the
// font shrinks until the whole text fits.
void TikoraWindow::fitDigits() {
    QFont font = remaining_->font();
    // Measuring begins from the full size each time, so the digits grow back when 100:00 gives way
    // to 99:59.
    font.setPointSize(basePointSize_);
    const int advance = QFontMetrics(font).horizontalAdvance(remaining_->text());
    const int room = remaining_->width() * 95 / 100;
    // Scales in proportion and rounds down: 380 points, a text 2000 wide and room for 1824 give
    // 346. The room check keeps a label without width from shrinking the font, and 8 points is the
    // floor.
    if (advance > room && room > 0) font.setPointSize(std::max(8, basePointSize_ * room / advance));
    remaining_->setFont(font);
}

bool TikoraWindow::digitsFit() const {
    return QFontMetrics(remaining_->font()).horizontalAdvance(remaining_->text()) <= remaining_->width();
}

void TikoraWindow::DisplayTick(int remaining) {
    if (remaining <= 0) {
        timer_->stop();
        remaining_->setText(QStringLiteral("结束!"));
        // Draws at once instead of at the next paint event, so the end text is on screen before
        // the sound starts.
        remaining_->repaint();
        const QString wav = QDir(programFolder_).filePath(QStringLiteral("end.wav"));
        if (QFile::exists(wav)) sound_->play(wav);
        return;
    }
    remaining_->setText(countdownDigits(remaining));
    fitDigits();
    remaining_->repaint();
}

}  // namespace kelvor
