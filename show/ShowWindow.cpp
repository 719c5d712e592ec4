/*
 * Shows a received result as four lines of text: a centred number line in a white band and three
 * large lines below it. The constructor builds the labels inside the frame's panel, and
 * layOutLabels places them by fixed pixel offsets. Each message is split by displayFields and
 * fills the labels in the same order in which lines() returns them.
 */
#include "show/ShowWindow.h"

#include "links/DisplayMessage.h"
#include "links/JoinWire.h"
#include "links/PeerIni.h"
#include "ui/UiSetup.h"

#include <QLabel>

namespace kelvor {

namespace {

const QString kInstructions = QStringLiteral(
    "\r\n程序说明：\r\n\r\n　　请将目录中生成的“Show.ini”文件拷贝到Kelvor程序所在目录，\r\n\r\n然后再运行Kelvor程序。"
    "\r\n\r\n　　注：请通过右键菜单来操作显示数据程序。\r\n");
constexpr int kBandHeight = 153;

// The parent owns the label. The font size is in pixels, like the label heights, so their
// proportion holds at any screen resolution.
QLabel* line(QWidget* parent, const QString& name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font(fangsongFamily());
    font.setBold(true);
    font.setPixelSize(93);
    label->setFont(font);
    QPalette blue = label->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(blue);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

void whiten(QWidget* widget) {
    QPalette white = widget->palette();
    white.setColor(QPalette::Window, Qt::white);
    widget->setPalette(white);
    // Without this, a plain child widget would not paint its own Window colour.
    widget->setAutoFillBackground(true);
}

}  // namespace

ShowWindow::ShowWindow(const QString& programFolder, quint16 port, QWidget* parent)
    : DisplayFrame({programFolder, kShowIni, port, QStringLiteral("显示成绩数据"), kInstructions, cutDisplayText},
                   parent) {
    setWindowTitle(QStringLiteral("考生面试成绩显示"));
    joinAs(kJoinDisplay);
    whiten(panel());
    numberBand_ = new QWidget(panel());
    numberBand_->setObjectName(QStringLiteral("numberBand"));
    whiten(numberBand_);
    // This text stands until a message replaces it.
    numberLine_ = line(numberBand_, QStringLiteral("numberLine"), QStringLiteral("考生序号：50"));
    numberLine_->setAlignment(Qt::AlignCenter);
    numberLine_->setFixedHeight(105);
    firstLine_ = line(panel(), QStringLiteral("firstLine"), QString());
    secondLine_ = line(panel(), QStringLiteral("secondLine"), QString());
    thirdLine_ = line(panel(), QStringLiteral("thirdLine"), QString());
    // Comes last because the layout needs all the labels and the number line's fixed height.
    layOutLabels();
}

QStringList ShowWindow::lines() const {
    return {numberLine_->text(), firstLine_->text(), secondLine_->text(), thirdLine_->text()};
}

void ShowWindow::layOutLabels() {
    if (!thirdLine_) return;
    numberBand_->setGeometry(0, 0, panel()->width(), kBandHeight);
    // The three lines sit below the band, 800 pixels wide, starting at (width - 750) / 2.
    const int left = (width() - 750) / 2;
    // A window 1024 wide gives left = 137, so the lines end at 937; below 750, left turns
    // negative.
    firstLine_->setGeometry(left, kBandHeight + 24, 800, 133);
    secondLine_->setGeometry(left, kBandHeight + 176, 800, 129);
    thirdLine_->setGeometry(left, kBandHeight + 336, 800, 129);
    numberLine_->setGeometry(0, (kBandHeight - numberLine_->height()) / 2 + 2, numberBand_->width(), numberLine_->height());
}

void ShowWindow::messageReceived(const QString& text) {
    const std::optional<QStringList> fields = displayFields(text);
    // A message that does not parse leaves the former result on screen.
    if (!fields) return;
    QLabel* labels[] = {numberLine_, firstLine_, secondLine_, thirdLine_};
    // Surplus fields are ignored; with fewer than four, the remaining labels keep their text.
    for (int i = 0; i < 4 && i < fields->size(); ++i) {
        labels[i]->setText(fields->at(i));
        labels[i]->repaint();
    }
}

}  // namespace kelvor
