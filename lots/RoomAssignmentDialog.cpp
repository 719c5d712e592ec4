#include "lots/RoomAssignmentDialog.h"

#include "store/Database.h"
#include "ui/AccessibleNames.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"
#include "ui/WorkbenchTab.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kelvor {

namespace {
constexpr int kMostRooms = 99;
}  // namespace

RoomAssignmentDialog::RoomAssignmentDialog(WorkbenchContext& context, QWidget* parent)
    : QDialog(parent), context_(context), posts_(postSizes(context.db, context.currentCode)) {
    setObjectName(QStringLiteral("roomAssignmentDialog"));
    setWindowTitle(QStringLiteral("分配考场"));
    auto* intro = new QLabel(QStringLiteral("按报考职位分配考场：同一职位的考生尽量在同一考场，由同一组考官评分；"
                                            "各考场人数尽量接近。可以修改每一行的考场，确认后保存。"),
                             this);
    intro->setWordWrap(true);
    roomCount_ = new QSpinBox(this);
    roomCount_->setObjectName(QStringLiteral("roomCount"));
    roomCount_->setRange(1, kMostRooms);
    Statement rooms = context.db.prepare(QStringLiteral(
        "select count(distinct 考场) from 评委考生 where 面试代号=? and 类别='考生' and coalesce(考场, '')<>''"));
    rooms.bind({context.currentCode});
    roomCount_->setValue(rooms.next() ? std::max(1, int(rooms.integer(0))) : 1);
    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName(QStringLiteral("roomPlanTable"));
    table_->setAccessibleName(QStringLiteral("各职位的考场"));
    table_->setHorizontalHeaderLabels({QStringLiteral("考试科目（职位）"), QStringLiteral("人数"), QStringLiteral("考场")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    sizes_ = new QLabel(this);
    sizes_->setObjectName(QStringLiteral("roomSizes"));
    sizes_->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    auto* saveButton = buttons->addButton(QStringLiteral("保存考场"), QDialogButtonBox::AcceptRole);
    saveButton->setObjectName(QStringLiteral("saveRoomsButton"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelRoomsButton"));
    auto* count = new QHBoxLayout;
    count->addWidget(captionFor(roomCount_, QStringLiteral("考场数：")));
    count->addWidget(roomCount_);
    count->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(count);
    layout->addWidget(table_, 1);
    layout->addWidget(sizes_);
    layout->addWidget(buttons);
    resize(620, 520);
    connect(roomCount_, &QSpinBox::valueChanged, this, &RoomAssignmentDialog::roomCountChanged);
    connect(buttons, &QDialogButtonBox::accepted, this, &RoomAssignmentDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    roomCountChanged();
    nameReachableControls(this);
}

void RoomAssignmentDialog::roomCountChanged() {
    shares_ = planRooms(posts_, roomCount_->value());
    filling_ = true;
    table_->setRowCount(int(shares_.size()));
    for (int r = 0; r < shares_.size(); ++r) {
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem(c == 0 ? shares_[r].subject : QString::number(shares_[r].count));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            item->setTextAlignment(Qt::AlignCenter);
            table_->setItem(r, c, item);
        }
        auto* room = new QSpinBox(table_);
        room->setObjectName(QStringLiteral("roomOfShare%1").arg(r + 1));
        room->setAccessibleName(QStringLiteral("%1（%2人）的考场").arg(shares_[r].subject).arg(shares_[r].count));
        room->setRange(1, roomCount_->value());
        room->setPrefix(QStringLiteral("第"));
        room->setSuffix(QStringLiteral("考场"));
        room->setValue(shares_[r].room);
        connect(room, &QSpinBox::valueChanged, this, [this, r](int value) {
            shares_[r].room = value;
            showSizes();
        });
        table_->setCellWidget(r, 2, room);
    }
    filling_ = false;
    showSizes();
}

void RoomAssignmentDialog::showSizes() {
    if (filling_) return;
    const QVector<int> sizes = roomSizes(shares_, roomCount_->value());
    QStringList parts;
    for (int room = 0; room < sizes.size(); ++room)
        parts << QStringLiteral("%1 %2人").arg(roomName(room + 1)).arg(sizes[room]);
    sizes_->setText(QStringLiteral("各考场人数：") + parts.join(QStringLiteral("，")));
}

QVector<RoomShare> RoomAssignmentDialog::plan() const { return shares_; }

void RoomAssignmentDialog::save() {
    if (shares_.isEmpty()) {
        Prompt::warning(this, QStringLiteral("还没有考生，请先导入或录入考生名单。"));
        return;
    }
    try {
        storeRooms(context_.db, context_.currentCode, shares_, changeMadeHere(context_, kRoomAssignmentOperation));
    } catch (const DbError& e) {
        showDbError(this, QStringLiteral("保存考场时错误："), e);
        return;
    }
    accept();
}

}  // namespace kelvor
