#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QStringList>

namespace kelvor {

// A request head from a judge's browser, read before anything is believed:
// the page only ever GETs its three files or opens its WebSocket.
struct PageRequest {
    QByteArray method;
    QByteArray path;  // without a query
    QHash<QByteArray, QByteArray> headers;  // names in lower case, values trimmed
    QByteArray header(const QByteArray& name) const { return headers.value(name); }
    bool wantsWebSocket() const;
};

enum class HeadState {
    NeedMore,  // the head is not whole yet (and still within its bound)
    Whole,
    Refused,   // too long, not GET, with a body, or not HTTP/1.1
};

// Reads the head at the front of `buffered`; its length (up to the blank
// line) goes to `headLength` when whole.
HeadState readPageRequest(const QByteArray& buffered, PageRequest* request, qsizetype* headLength);

// The names and addresses this computer answers to: a request whose Host
// names anything else was meant for another site (a rebound name) and is refused.
struct LocalNames {
    QList<QHostAddress> addresses;
    QStringList names;  // lower case: the computer's name (and with ".local"), "localhost"
    static LocalNames ofThisComputer();
};

// The host part of a Host header ("192.168.1.5:1986", "[fe80::1]:1986", "pc-1").
QByteArray hostWithoutPort(const QByteArray& host);
bool hostIsLocal(const QByteArray& host, const LocalNames& local);
// A WebSocket may be opened only by the page itself: its Origin is the
// page's own address, "http://" + the Host it was loaded from.
bool originIsThePage(const QByteArray& origin, const QByteArray& host);

}  // namespace kelvor
