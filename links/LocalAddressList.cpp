#include "links/LocalAddressList.h"

#include <QNetworkInterface>
#include <QStringList>

namespace kelvor {

QString publishableAddresses(const QList<QHostAddress>& addresses) {
    QStringList outside, loopback;
    for (const QHostAddress& address : addresses) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol) continue;
        QStringList& list = address.isLoopback() ? loopback : outside;
        if (!list.contains(address.toString())) list << address.toString();
    }
    return (outside.isEmpty() ? loopback : outside).join(QLatin1Char(','));
}

// The interfaces' own addresses, not the host name's lookup: a host name
// that resolves to loopback would otherwise publish 127.0.0.1 to other PCs.
QString LocalAddressList() { return publishableAddresses(QNetworkInterface::allAddresses()); }

}  // namespace kelvor
