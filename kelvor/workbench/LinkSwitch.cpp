/*
 * Ties a check box to a LinkClient: a click opens or closes the link, and a failure reported by
 * the link becomes a warning. The object is a child of the link and goes away with it.
 */
#include "kelvor/workbench/LinkSwitch.h"

#include "links/LinkClient.h"
#include "links/PeerIni.h"
#include "prompt/Prompt.h"

#include <QCheckBox>

namespace kelvor {

LinkSwitch::LinkSwitch(QCheckBox* box, LinkClient* link, QString programFolder, QString iniFileName,
                       QString connectFailedText, QWidget* messageParent, Kind kind)
    : QObject(link),
      box_(box),
      link_(link),
      programFolder_(std::move(programFolder)),
      iniFileName_(std::move(iniFileName)),
      connectFailedText_(std::move(connectFailedText)),
      messageParent_(messageParent),
      kind_(kind) {
    connect(box_, &QCheckBox::clicked, this, &LinkSwitch::clicked);
    connect(link_, &LinkClient::failed, this, [this](LinkClient::Failure failure) {
        switch (failure) {
        case LinkClient::Failure::Connect:
            Prompt::warning(messageParent_, connectFailedText_);
            // setChecked does not emit clicked, so unticking here does not run the slot below and
            // close the link.
            if (kind_ == Kind::OnOff) box_->setChecked(false);
            break;
        case LinkClient::Failure::Send: Prompt::warning(messageParent_, QStringLiteral("发送消息失败！")); break;
        case LinkClient::Failure::Receive: Prompt::warning(messageParent_, QStringLiteral("接收消息失败！")); break;
        }
    });
}

// Ticking reads the peer address from the INI file at that moment, so a changed file counts at the
// next tick. Unticking closes the link for Kind::OnOff alone.
void LinkSwitch::clicked(bool ticked) {
    if (ticked && !link_->isConnected())
        link_->open(readPeerAddress(programFolder_, iniFileName_));
    else if (!ticked && kind_ == Kind::OnOff)
        link_->close();
}

}  // namespace kelvor
