#include "links/LocalAddressList.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QStringList>

namespace kelvor {

QString LocalAddressList() {
    const QHostInfo entry = QHostInfo::fromName(QHostInfo::localHostName());
    if (entry.error() != QHostInfo::NoError) return QString();
    QStringList addresses;
    for (const QHostAddress& address : entry.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol) addresses << address.toString();
    return addresses.join(QLatin1Char(','));
}

}  // namespace kelvor
