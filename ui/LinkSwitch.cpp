#include "ui/LinkSwitch.h"

#include "links/LinkClient.h"
#include "links/PeerIni.h"
#include "ui/Prompt.h"

#include <QCheckBox>
#include <QTimer>

namespace kelvor {

QString linkFailureText(LinkClient::Failure failure, const QString& connectFailedText) {
    switch (failure) {
    case LinkClient::Failure::Connect: return connectFailedText;
    case LinkClient::Failure::Send: return QStringLiteral("发送消息失败！");
    case LinkClient::Failure::Receive: break;
    }
    return QStringLiteral("接收消息失败！");
}

LinkSwitch::LinkSwitch(QCheckBox* box, LinkClient* link, QString programFolder, QString iniFileName,
                       QString connectFailedText, QWidget* messageParent, Kind kind, int reopenMs)
    : QObject(link),
      box_(box),
      link_(link),
      programFolder_(std::move(programFolder)),
      iniFileName_(std::move(iniFileName)),
      connectFailedText_(std::move(connectFailedText)),
      messageParent_(messageParent),
      kind_(kind),
      reopenMs_(reopenMs) {
    connect(box_, &QCheckBox::clicked, this, &LinkSwitch::clicked);
    // The failure arrives from the socket: the message must not wait for the person.
    connect(link_, &LinkClient::failed, this, [this](LinkClient::Failure failure) {
        Prompt::notice(messageParent_, linkFailureText(failure, connectFailedText_), Prompt::NoticeKind::Warning);
        if (failure == LinkClient::Failure::Connect && kind_ == Kind::OnOff) box_->setChecked(false);
    });
    connect(link_, &LinkClient::disconnected, this, [this] {
        if (!box_->isChecked()) return;
        QTimer::singleShot(reopenMs_, this, [this] {
            if (box_->isChecked() && !link_->isConnected() && !link_->isConnecting())
                link_->open(readPeerAddress(programFolder_, iniFileName_));
        });
    });
}

void LinkSwitch::clicked(bool ticked) {
    if (ticked && !link_->isConnected())
        link_->open(readPeerAddress(programFolder_, iniFileName_));
    else if (!ticked && kind_ == Kind::OnOff)
        link_->close();
}

}  // namespace kelvor
