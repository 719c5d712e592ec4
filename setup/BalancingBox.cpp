#include "setup/BalancingBox.h"

#include "scoring/SecondAveraging.h"
#include "store/Database.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

namespace kelvor {

BalancingBox::BalancingBox(WorkbenchContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("多考场二次平均"), parent), context_(context) {
    setObjectName(QStringLiteral("GroupBoxBalancing"));
    auto* grid = new QGridLayout(this);
    balancing_ = new QCheckBox(QStringLiteral("按考场二次平均"), this);
    balancing_->setObjectName(QStringLiteral("CheckBoxBalancing"));
    balancing_->setToolTip(QStringLiteral("同一科目分几个考场面试时，每个考场的面试成绩乘以该考场的系数：系数＝各考场平均成绩的平均数÷本考场平均成绩。"
                                          "一个科目的考生全部有成绩后自动计算，也可以在成绩显示打印页的右键菜单中计算。"));
    minRoomSize_ = new QSpinBox(this);
    minRoomSize_->setObjectName(QStringLiteral("SpinEditMinRoomSize"));
    minRoomSize_->setRange(1, 1000);
    minRoomSize_->setValue(kDefaultMinRoomSize);
    minRoomSize_->setSuffix(QStringLiteral("人"));
    minRoomSize_->setToolTip(QStringLiteral("有成绩的考生少于这个人数的考场，平均成绩不稳定，询问后不参加平衡。"));
    grid->setContentsMargins(6, 2, 6, 2);
    grid->addWidget(balancing_, 0, 0);
    grid->addWidget(captionFor(minRoomSize_, QStringLiteral("每考场至少：")), 0, 1);
    grid->addWidget(minRoomSize_, 0, 2);
    connect(balancing_, &QCheckBox::toggled, this, &BalancingBox::store);
    connect(minRoomSize_, &QSpinBox::editingFinished, this, &BalancingBox::store);
}

void BalancingBox::showInterview() {
    BalancingSettings settings;
    try {
        if (!context_.currentCode.isEmpty()) settings = balancingSettings(context_.db, context_.currentCode);
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
    }
    const QSignalBlocker blockCheck(balancing_);
    const QSignalBlocker blockSpin(minRoomSize_);
    balancing_->setChecked(settings.on);
    minRoomSize_->setValue(settings.minRoomSize);
    setEnabled(!context_.currentCode.isEmpty());
}

void BalancingBox::store() {
    if (context_.currentCode.isEmpty()) return;
    const BalancingSettings settings{balancing_->isChecked(), minRoomSize_->value()};
    try {
        const BalancingSettings stored = balancingSettings(context_.db, context_.currentCode);
        if (stored.on == settings.on && stored.minRoomSize == settings.minRoomSize) return;
        if (stored.on && !settings.on && !storedBalances(context_.db, context_.currentCode).isEmpty() &&
            !Prompt::question(this, QStringLiteral("关闭二次平均后，已经平衡的科目恢复为各考生的原始成绩，并重新排名。是否关闭？"))) {
            showInterview();
            return;
        }
        setBalancingSettings(context_.db, context_.currentCode, settings,
                             {context_.clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), context_.roomName,
                              QStringLiteral("二次平均设置")});
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        showInterview();
    }
}

}  // namespace kelvor
