/*
 * Parses a browser's request head and decides whether its Host and Origin belong to this
 * computer's page. Parsing works on the bytes buffered so far and can be repeated as more arrive.
 * The host checks are separate calls on the header values, left to the caller to make.
 */
#include "tablet/PageRequest.h"

#include "store/Limits.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace kelvor {

bool PageRequest::wantsWebSocket() const {
    // Connection may hold a list such as "keep-alive, Upgrade", so it is searched rather than
    // compared whole.
    return header("upgrade").toLower() == "websocket" && header("connection").toLower().contains("upgrade");
}

HeadState readPageRequest(const QByteArray& buffered, PageRequest* request, qsizetype* headLength) {
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    // Without a blank line yet, the size of the buffer itself is bounded, so a sender that never
    // ends its head is refused rather than buffered on.
    if (end < 0) return buffered.size() > limits::kTabletRequestHeadBytes ? HeadState::Refused : HeadState::NeedMore;
    if (end > limits::kTabletRequestHeadBytes) return HeadState::Refused;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    const QList<QByteArray> lines = buffered.left(end).split('\n');
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    if (start.size() != 3 || start[0] != "GET" || start[2] != "HTTP/1.1" || !start[1].startsWith('/'))
        return HeadState::Refused;
    PageRequest read;
    read.method = start[0];
    read.path = start[1].left(start[1].indexOf('?') < 0 ? start[1].size() : start[1].indexOf('?'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return HeadState::Refused;
        const QByteArray name = line.left(colon).trimmed().toLower();
        // A header given twice could be read one way here and another there.
        if (read.headers.contains(name)) return HeadState::Refused;
        read.headers.insert(name, line.mid(colon + 1).trimmed());
    }
    if (read.headers.contains("content-length") || read.headers.contains("transfer-encoding")) return HeadState::Refused;
    // The outputs are written only for a whole, accepted head; on NeedMore or Refused they keep
    // their old values. The 4 added below is the blank line's "\r\n\r\n".
    if (request) *request = read;
    if (headLength) *headLength = end + 4;
    return HeadState::Whole;
}

LocalNames LocalNames::ofThisComputer() {
    LocalNames local;
    local.addresses = QNetworkInterface::allAddresses();
    const QString name = QHostInfo::localHostName().toLower();
    if (!name.isEmpty()) local.names << name << name + QStringLiteral(".local");
    local.names << QStringLiteral("localhost");
    return local;
}

QByteArray hostWithoutPort(const QByteArray& host) {
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        // For "[fe80::1]:1986" the bracket closes at 8, so 7 characters from position 1 give
        // "fe80::1". An unclosed bracket gives an empty name, which hostIsLocal refuses.
        return close < 0 ? QByteArray() : host.mid(1, close - 1);
    }
    const qsizetype colon = host.indexOf(':');
    if (colon >= 0 && host.indexOf(':', colon + 1) >= 0) return host;  // a bare IPv6 address
    return colon < 0 ? host : host.left(colon);
}

bool hostIsLocal(const QByteArray& host, const LocalNames& local) {
    const QByteArray name = hostWithoutPort(host).toLower();
    if (name.isEmpty()) return false;
    QHostAddress address;
    if (address.setAddress(QString::fromLatin1(name))) {
        for (const QHostAddress& mine : local.addresses)
            if (mine.isEqual(address, QHostAddress::ConvertV4MappedToIPv4)) return true;
        return false;
    }
    return local.names.contains(QString::fromLatin1(name));
}

bool originIsThePage(const QByteArray& origin, const QByteArray& host) {
    return !host.isEmpty() && origin.toLower() == "http://" + host.toLower();
}

}  // namespace kelvor
