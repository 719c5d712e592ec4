/*
 * Lets the user pick a Kelvor and carries the join through to its end. search() looks on the
 * network and fills the list; the join button hands a typed address or the selected row to join(),
 * which checks the text and starts a new JoinClient. From then on the client's signals drive the
 * dialog: a code to show, joined, which closes it with Accepted, or failed, which allows another
 * try. A caller may also use join() directly before showing the dialog.
 */
#include "voxen/JoinKelvorDialog.h"

#include "links/JoinClient.h"
#include "links/JoinDiscovery.h"
#include "links/PeerIni.h"
#include "links/Settings.h"
#include "scoring/ScoreFile.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSysInfo>

namespace kelvor {

JoinKelvorDialog::JoinKelvorDialog(QString folder, QWidget* parent)
    : QDialog(parent), folder_(std::move(folder)), search_(new JoinSearch(this)) {
    setObjectName(QStringLiteral("joinKelvorDialog"));
    setWindowTitle(QStringLiteral("加入Kelvor"));
    auto* intro = new QLabel(QStringLiteral("本录分客户端还没有加入Kelvor。请选择本考点的Kelvor（或输入它的地址），"
                                            "然后在Kelvor设置页“加入的考场和显示屏”中输入这里显示的加入码。"),
                             this);
    intro->setWordWrap(true);
    found_ = new QListWidget(this);
    found_->setObjectName(QStringLiteral("foundKelvors"));
    found_->setAccessibleName(QStringLiteral("找到的Kelvor"));
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("kelvorAddress"));
    address_->setAccessibleName(QStringLiteral("Kelvor地址"));
    address_->setPlaceholderText(QStringLiteral("或输入Kelvor所在电脑的地址，如 192.168.1.5"));
    auto* searchButton = new QPushButton(QStringLiteral("重新查找"), this);
    searchButton->setObjectName(QStringLiteral("searchAgainButton"));
    joinButton_ = new QPushButton(QStringLiteral("加入"), this);
    joinButton_->setObjectName(QStringLiteral("joinButton"));
    joinButton_->setDefault(true);
    auto* laterButton = new QPushButton(QStringLiteral("以后再说"), this);
    laterButton->setObjectName(QStringLiteral("joinLaterButton"));
    code_ = new QLabel(this);
    code_->setObjectName(QStringLiteral("joinCodeShown"));
    code_->setAccessibleName(QStringLiteral("加入码"));
    QFont big = code_->font();
    big.setPointSizeF(big.pointSizeF() * 2.5);
    big.setBold(true);
    code_->setFont(big);
    code_->setAlignment(Qt::AlignCenter);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("joinStatus"));
    status_->setWordWrap(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(intro, 0, 0, 1, 3);
    grid->addWidget(found_, 1, 0, 1, 3);
    grid->addWidget(address_, 2, 0, 1, 2);
    grid->addWidget(searchButton, 2, 2);
    grid->addWidget(code_, 3, 0, 1, 3);
    grid->addWidget(status_, 4, 0, 1, 3);
    grid->addWidget(joinButton_, 5, 1);
    grid->addWidget(laterButton, 5, 2);
    resize(520, 420);

    connect(search_, &JoinSearch::found, this, [this](const QHostAddress& at, const JoinAnswer& answer) {
        auto* item = new QListWidgetItem(QStringLiteral("%1（%2）").arg(answer.name, at.toString()), found_);
        item->setData(Qt::UserRole, QStringLiteral("%1:%2").arg(at.toString()).arg(answer.port));
        if (!found_->currentItem()) found_->setCurrentItem(item);
    });
    connect(searchButton, &QPushButton::clicked, this, &JoinKelvorDialog::search);
    connect(laterButton, &QPushButton::clicked, this, &QDialog::reject);
    // Typed text wins over the selected row, even when the row was clicked later.
    connect(joinButton_, &QPushButton::clicked, this, [this] {
        const QString typed = address_->text().trimmed();
        if (!typed.isEmpty())
            join(typed);
        else if (found_->currentItem())
            join(found_->currentItem()->data(Qt::UserRole).toString());
        else
            status_->setText(QStringLiteral("还没有找到Kelvor：请确认Kelvor已勾选“接受考场和显示屏加入”，或输入它的地址。"));
    });
}

JoinKelvorDialog::~JoinKelvorDialog() = default;

void JoinKelvorDialog::setSearch(quint16 port, QList<QHostAddress> targets) {
    discoveryPort_ = port;
    targets_ = std::move(targets);
}

void JoinKelvorDialog::search() {
    if (!search_->search(discoveryPort_, targets_)) status_->setText(QStringLiteral("无法在本机网络上查找Kelvor。"));
}

QString JoinKelvorDialog::code() const { return client_ ? client_->code() : QString(); }

void JoinKelvorDialog::join(const QString& where) {
    const qsizetype colon = where.lastIndexOf(QLatin1Char(':'));
    const QHostAddress address(colon > 0 ? where.left(colon) : where);
    // toUInt gives 0 for text that is no number, which the check below refuses. The port stays a
    // uint until then because 70000 cut to quint16 would pass as 4464.
    const uint port = colon > 0 ? where.mid(colon + 1).toUInt() : kJoinPort;
    if (address.isNull() || port == 0 || port > 65535) {
        status_->setText(QStringLiteral("地址不对：请输入如 192.168.1.5 的地址。"));
        return;
    }
    // A refused address returns before this and leaves a running attempt alone. Deleting the old
    // client also removes its connections, so an earlier attempt can no longer change the labels;
    // on the first join the pointer is null and nothing happens.
    delete client_;
    client_ = new JoinClient(kJoinRoom, QSysInfo::machineHostName(), folder_,
                             {kInputIni, kSettingsFileName, kDatabaseFileName}, this);
    joinButton_->setEnabled(false);
    code_->clear();
    status_->setText(QStringLiteral("正在连接Kelvor……"));
    // The code is split after three characters, so 123456 would read as 123 456.
    connect(client_, &JoinClient::codeShown, this, [this](const QString& code) {
        code_->setText(QStringLiteral("加入码：%1 %2").arg(code.left(3), code.mid(3)));
        status_->setText(QStringLiteral("请在Kelvor设置页“加入的考场和显示屏”中选中本机，输入上面的加入码并按“确认加入”。"));
    });
    connect(client_, &JoinClient::joined, this, [this] {
        status_->setText(QStringLiteral("已加入Kelvor。"));
        accept();
    });
    connect(client_, &JoinClient::failed, this, [this](const QString& why) {
        code_->clear();
        status_->setText(why);
        joinButton_->setEnabled(true);
    });
    // Started after the connections, so a signal sent during start() already finds its handler.
    client_->start(address, quint16(port));
}

}  // namespace kelvor
