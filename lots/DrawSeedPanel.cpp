/*
 * Leads the room through a committed draw and holds its seed; the draw itself is made by the
 * owner. commit() takes a seed and shows only its commitment, draw() checks the digits and emits
 * drawRequested, and the owner then reads seed() and digits() and calls showDrawn() to reveal the
 * seed and lock the controls. An empty seed_ means that nothing is committed, and reset() returns
 * to that state.
 */
#include "lots/DrawSeedPanel.h"

#include "lots/DrawProcedure.h"
#include "ui/FormLayout.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kelvor {

DrawSeedPanel::DrawSeedPanel(QWidget* parent) : QWidget(parent) {
    commitButton_ = new QPushButton(QStringLiteral("生成承诺值"), this);
    commitButton_->setObjectName(QStringLiteral("commitButton"));
    // Inside a dialog, Enter in the digits field would otherwise press an auto-default button.
    commitButton_->setAutoDefault(false);
    commitment_ = new QLabel(this);
    commitment_->setObjectName(QStringLiteral("commitmentText"));
    commitment_->setAccessibleName(QStringLiteral("承诺值"));
    commitment_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    commitment_->setWordWrap(true);
    commitment_->setStyleSheet(QStringLiteral("font-family: monospace; font-size: 16pt"));
    digits_ = new QLineEdit(this);
    digits_->setObjectName(QStringLiteral("supervisorDigits"));
    digits_->setMaxLength(40);
    digits_->setPlaceholderText(QStringLiteral("掷骰子或考生报的数字，可不填"));
    drawButton_ = new QPushButton(QStringLiteral("开始抽签"), this);
    drawButton_->setObjectName(QStringLiteral("drawButton"));
    drawButton_->setAutoDefault(false);
    seedText_ = new QLabel(this);
    seedText_->setObjectName(QStringLiteral("seedText"));
    seedText_->setAccessibleName(QStringLiteral("种子"));
    seedText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    seedText_->setWordWrap(true);
    seedText_->setStyleSheet(QStringLiteral("font-family: monospace"));
    auto* form = new QGridLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(commitButton_, 0, 0);
    form->addWidget(commitment_, 0, 1);
    form->addWidget(captionFor(digits_, QStringLiteral("监督人加入的数字：")), 1, 0);
    form->addWidget(digits_, 1, 1);
    form->addWidget(drawButton_, 2, 0);
    form->addWidget(seedText_, 2, 1);
    connect(commitButton_, &QPushButton::clicked, this, &DrawSeedPanel::commit);
    connect(drawButton_, &QPushButton::clicked, this, &DrawSeedPanel::draw);
    // Last, because it works on the widgets created above.
    reset();
}

void DrawSeedPanel::reset() {
    seed_.clear();
    commitment_->clear();
    seedText_->clear();
    commitButton_->setEnabled(true);
    digits_->setEnabled(true);
    drawButton_->setEnabled(false);
}

void DrawSeedPanel::showDrawn() {
    seedText_->setText(QStringLiteral("种子：") + seedText(seed_));
    commitButton_->setEnabled(false);
    digits_->setEnabled(false);
    drawButton_->setEnabled(false);
}

std::optional<QString> DrawSeedPanel::digits() const {
    // Blanks may group the digits: "3 5 2" is taken as 352.
    const QString digits = digits_->text().remove(QLatin1Char(' '));
    if (!areDrawDigits(digits)) return std::nullopt;
    return digits;
}

void DrawSeedPanel::commit() {
    // A seed given by setNextSeed() serves later commitments as well, since neither commit() nor
    // reset() clears it.
    seed_ = nextSeed_.isEmpty() ? freshDrawSeed() : nextSeed_;
    commitment_->setText(QStringLiteral("承诺值：") + drawCommitment(seed_));
    seedText_->clear();
    drawButton_->setEnabled(true);
    Q_EMIT said(QStringLiteral("请把承诺值读出或张贴，监督人可加入数字，然后开始抽签。"));
}

void DrawSeedPanel::draw() {
    if (!committed()) return;
    // Checked before the signal, so a bad entry only brings a message: the commitment stands and
    // the digits can be corrected.
    if (!digits()) {
        Q_EMIT said(QStringLiteral("监督人加入的只能是数字0到9。"));
        return;
    }
    Q_EMIT drawRequested();
}

}  // namespace kelvor
