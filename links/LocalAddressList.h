#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace kelvor {

// This PC's addresses for a peer INI file: its IPv4 addresses other than
// loopback, joined by commas; 127.0.0.1 only when the PC has no other.
QString LocalAddressList();

// The same rule over a given list of addresses, in their order.
QString publishableAddresses(const QList<QHostAddress>& addresses);

}  // namespace kelvor
