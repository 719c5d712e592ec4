#include "setup/JoinBox.h"

#include "links/JoinDiscovery.h"
#include "links/JoinServer.h"
#include "setup/JoinPayload.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSysInfo>
#include <QTableWidget>

namespace kelvor {

JoinBox::JoinBox(WorkbenchContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("加入的考场和显示屏"), parent), context_(context),
      server_(new JoinServer([this](const JoinRequest& r) { return joinPayloadFor(r, context_.db, context_.programFolder); },
                             this)),
      joinPort_(kJoinPort), discoveryPort_(kJoinDiscoveryPort) {
    setObjectName(QStringLiteral("joinBox"));
    acceptSwitch_ = new QCheckBox(QStringLiteral("接受考场和显示屏加入"), this);
    acceptSwitch_->setObjectName(QStringLiteral("acceptJoinSwitch"));
    requests_ = new QTableWidget(0, 3, this);
    requests_->setObjectName(QStringLiteral("joinRequests"));
    requests_->setAccessibleName(QStringLiteral("请求加入的考场和显示屏"));
    requests_->setHorizontalHeaderLabels({QStringLiteral("类型"), QStringLiteral("计算机名"), QStringLiteral("地址")});
    requests_->setSelectionBehavior(QAbstractItemView::SelectRows);
    requests_->setSelectionMode(QAbstractItemView::SingleSelection);
    requests_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    requests_->horizontalHeader()->setStretchLastSection(true);
    requests_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    requests_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    requests_->verticalHeader()->hide();
    code_ = new QLineEdit(this);
    code_->setObjectName(QStringLiteral("joinCode"));
    code_->setAccessibleName(QStringLiteral("加入码"));
    code_->setPlaceholderText(QStringLiteral("对方屏幕上的6位加入码"));
    code_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]{0,7}")), code_));
    confirmButton_ = new QPushButton(QStringLiteral("确认加入"), this);
    confirmButton_->setObjectName(QStringLiteral("confirmJoinButton"));
    refuseButton_ = new QPushButton(QStringLiteral("拒绝"), this);
    refuseButton_->setObjectName(QStringLiteral("refuseJoinButton"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("joinStatus"));
    status_->setWordWrap(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(acceptSwitch_, 0, 0, 1, 3);
    grid->addWidget(requests_, 1, 0, 1, 3);
    grid->addWidget(code_, 2, 0);
    grid->addWidget(confirmButton_, 2, 1);
    grid->addWidget(refuseButton_, 2, 2);
    grid->addWidget(status_, 3, 0, 1, 3);
    listRequests();

    connect(acceptSwitch_, &QCheckBox::toggled, this, &JoinBox::switchJoining);
    connect(server_, &JoinServer::requestsChanged, this, &JoinBox::listRequests);
    connect(confirmButton_, &QPushButton::clicked, this, &JoinBox::confirmChosen);
    connect(code_, &QLineEdit::returnPressed, this, &JoinBox::confirmChosen);
    connect(refuseButton_, &QPushButton::clicked, this, &JoinBox::refuseChosen);
    connect(server_, &JoinServer::joined, this, [this](const JoinRequest& r) {
        status_->setText(QStringLiteral("%1 %2（%3）已加入。").arg(joinKindName(r.kind), r.name, r.address.toString()) +
                         (r.kind == kJoinRoom ? QString()
                                              : QStringLiteral("勾选上面的“同步显示…”即连接该显示屏。")));
    });
}

JoinBox::~JoinBox() = default;

void JoinBox::setPorts(quint16 joinPort, quint16 discoveryPort) {
    joinPort_ = joinPort;
    discoveryPort_ = discoveryPort;
}

quint16 JoinBox::discoveryPort() const { return beacon_ ? beacon_->port() : 0; }

void JoinBox::switchJoining(bool on) {
    if (!on) {
        server_->close();
        delete beacon_;
        beacon_ = nullptr;
        status_->clear();
        return;
    }
    if (!server_->listen(QHostAddress::AnyIPv4, joinPort_)) {
        Prompt::warning(this, QStringLiteral("无法接受加入：端口%1已被占用（是否已经运行了另一个Kelvor？）").arg(joinPort_));
        const QSignalBlocker quiet(acceptSwitch_);
        acceptSwitch_->setChecked(false);
        return;
    }
    beacon_ = new JoinBeacon(server_->port(), QSysInfo::machineHostName(), this);
    if (!beacon_->listen(discoveryPort_))
        status_->setText(QStringLiteral("其他电脑无法自动找到本机（端口%1已被占用），请在考场和显示屏上输入本机地址。").arg(discoveryPort_));
    else
        status_->setText(QStringLiteral("等待考场和显示屏加入……"));
}

void JoinBox::listRequests() {
    const QList<JoinRequest> list = server_->requests();
    requests_->setRowCount(int(list.size()));
    for (int row = 0; row < list.size(); ++row) {
        const JoinRequest& r = list[row];
        bool ok = false;
        const QHostAddress v4(r.address.toIPv4Address(&ok));
        const QStringList cells{joinKindName(r.kind), r.name, (ok ? v4 : r.address).toString()};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setData(Qt::UserRole, r.id);
            requests_->setItem(row, c, item);
        }
    }
    if (requests_->currentRow() < 0 && !list.isEmpty()) requests_->selectRow(int(list.size()) - 1);
    confirmButton_->setEnabled(!list.isEmpty());
    refuseButton_->setEnabled(!list.isEmpty());
}

void JoinBox::confirmChosen() {
    const int row = requests_->currentRow();
    if (row < 0 || !requests_->item(row, 0)) return;
    const int id = requests_->item(row, 0)->data(Qt::UserRole).toInt();
    const QString failure = server_->confirm(id, code_->text());
    code_->clear();
    if (!failure.isEmpty()) Prompt::warning(this, failure);
}

void JoinBox::refuseChosen() {
    const int row = requests_->currentRow();
    if (row >= 0 && requests_->item(row, 0)) server_->refuse(requests_->item(row, 0)->data(Qt::UserRole).toInt());
}

}  // namespace kelvor
