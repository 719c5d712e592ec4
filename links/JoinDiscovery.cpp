/*
 * Lets the two sides find each other by UDP before any TCP connection exists. JoinSearch sends a
 * short query from a port of its own, JoinBeacon replies straight to that port, and JoinSearch
 * turns the reply into an address and join port. Both drop datagrams whose sender fails
 * onThisLan(), which reads the interfaces afresh at each call, so a changed network is noticed
 * without a restart.
 */
#include "links/JoinDiscovery.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kelvor {

namespace {

QList<QPair<QHostAddress, int>> ownSubnets() {
    QList<QPair<QHostAddress, int>> subnets;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        // A prefix length of 0 would match every address, and an unknown one is negative; neither
        // may enter the list.
        if (!(i.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& e : i.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && e.prefixLength() > 0)
                subnets << qMakePair(e.ip(), e.prefixLength());
    }
    return subnets;
}

// Datagrams this socket sends are never routed beyond this network.
void keepOnThisNetwork(QUdpSocket* socket) {
    // The descriptor exists only once the socket is bound, so callers bind first.
    const int ttl = 1;
    if (socket->socketDescriptor() >= 0)
        ::setsockopt(int(socket->socketDescriptor()), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
}

QList<QHostAddress> broadcastAddresses() {
    // The general broadcast address may leave by one interface only, so each interface's own
    // broadcast address is added.
    QList<QHostAddress> out{QHostAddress::Broadcast};
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (!(i.flags() & QNetworkInterface::IsUp) || !(i.flags() & QNetworkInterface::CanBroadcast)) continue;
        for (const QNetworkAddressEntry& e : i.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.broadcast().isNull()) out << e.broadcast();
    }
    return out;
}

}  // namespace

bool onLanOf(const QHostAddress& sender, const QList<QPair<QHostAddress, int>>& subnets) {
    bool ok = false;
    const QHostAddress v4(sender.toIPv4Address(&ok));
    if (!ok) return false;
    if (v4.isLoopback()) return true;
    for (const auto& [address, prefix] : subnets)
        if (v4.isInSubnet(address, prefix)) return true;
    return false;
}

bool onThisLan(const QHostAddress& sender) { return onLanOf(sender, ownSubnets()); }

JoinBeacon::JoinBeacon(quint16 joinPort, QString name, QObject* parent)
    : QObject(parent), socket_(new QUdpSocket(this)), joinPort_(joinPort), name_(std::move(name)) {
    connect(socket_, &QUdpSocket::readyRead, this, &JoinBeacon::read);
}

bool JoinBeacon::listen(quint16 port) {
    if (!socket_->bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress)) return false;
    keepOnThisNetwork(socket_);
    return true;
}

quint16 JoinBeacon::port() const { return socket_->localPort(); }
void JoinBeacon::close() { socket_->close(); }

void JoinBeacon::read() {
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_->receiveDatagram(64);
        // The text is compared first, so unrelated datagrams cost no walk over the interfaces.
        if (d.data() != QByteArray(kJoinFind) || !onThisLan(d.senderAddress())) continue;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - windowStart_ >= 1000) {
            windowStart_ = now;
            answered_ = 0;
        }
        // The count restarts with the first valid query at least 1000 ms after the window began.
        // The 21st query within a window is still taken off the queue, but gets no reply.
        if (++answered_ > 20) continue;
        socket_->writeDatagram(joinAnswer(joinPort_, name_), d.senderAddress(), quint16(d.senderPort()));
    }
}

JoinSearch::JoinSearch(QObject* parent) : QObject(parent), socket_(new QUdpSocket(this)) {
    connect(socket_, &QUdpSocket::readyRead, this, &JoinSearch::read);
}

bool JoinSearch::search(quint16 port, QList<QHostAddress> targets) {
    // A repeated search keeps the bound socket, so late replies to an earlier query still arrive;
    // after close() it binds anew.
    if (socket_->state() != QAbstractSocket::BoundState) {
        if (!socket_->bind(QHostAddress::AnyIPv4, 0)) return false;
        keepOnThisNetwork(socket_);
    }
    if (targets.isEmpty()) targets = broadcastAddresses();
    bool sent = false;
    // Every target is tried even after one fails; a single datagram sent is enough for true.
    for (const QHostAddress& t : targets) sent |= socket_->writeDatagram(QByteArray(kJoinFind), t, port) > 0;
    return sent;
}

void JoinSearch::close() { socket_->close(); }

void JoinSearch::read() {
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_->receiveDatagram(256);
        const std::optional<JoinAnswer> answer = readJoinAnswer(d.data());
        if (!answer || !onThisLan(d.senderAddress())) continue;
        bool ok = false;
        const QHostAddress from(d.senderAddress().toIPv4Address(&ok));
        // One Kelvor may reply to several broadcasts, so address and port together mark it as
        // seen. The set outlives close(), so a repeated search does not report it again.
        const QString key = from.toString() + QLatin1Char(':') + QString::number(answer->port);
        if (!ok || seen_.contains(key)) continue;
        seen_.insert(key);
        Q_EMIT found(from, *answer);
    }
}

}  // namespace kelvor
