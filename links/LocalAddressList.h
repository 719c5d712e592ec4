#pragma once

#include <QString>

namespace kelvor {

// This PC's IPv4 addresses, as its host name resolves, joined by commas
// without spaces ("192.168.1.20,10.0.0.5"); empty when the name does not resolve.
QString LocalAddressList();

}  // namespace kelvor
