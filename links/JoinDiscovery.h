#pragma once

#include "links/JoinWire.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>

class QUdpSocket;

namespace kelvor {

// Whether a datagram's sender is on this PC's own network: loopback, or an
// address inside the subnet of one of this PC's interfaces. Discovery
// answers nobody else (it is never routed; its datagrams also leave with a
// time-to-live of 1).
bool onThisLan(const QHostAddress& sender);
bool onLanOf(const QHostAddress& sender, const QList<QPair<QHostAddress, int>>& subnets);

// Kelvor's answer to a search: "KELVOR-HERE 1 <join port> <computer name>"
// to a "KELVOR-FIND 1" from this network, nothing else. It carries no
// secret: whoever answers, only the code the scorer confirms binds a room to
// its Kelvor. At most 20 answers a second.
class JoinBeacon : public QObject {
    Q_OBJECT
public:
    JoinBeacon(quint16 joinPort, QString name, QObject* parent = nullptr);
    bool listen(quint16 port = kJoinDiscoveryPort);
    quint16 port() const;
    void close();

private:
    void read();
    QUdpSocket* socket_;
    quint16 joinPort_;
    QString name_;
    qint64 windowStart_ = 0;
    int answered_ = 0;
};

// A room's or screen's search for Kelvor: sends "KELVOR-FIND 1" to the
// broadcast address of every interface (or to `targets`) and reports each
// Kelvor that answers from this network, once.
class JoinSearch : public QObject {
    Q_OBJECT
public:
    explicit JoinSearch(QObject* parent = nullptr);
    // Sends the search (again); answers keep coming in until close().
    bool search(quint16 port = kJoinDiscoveryPort, QList<QHostAddress> targets = {});
    void close();

Q_SIGNALS:
    void found(const QHostAddress& kelvor, const kelvor::JoinAnswer& answer);

private:
    void read();
    QUdpSocket* socket_;
    QSet<QString> seen_;
};

}  // namespace kelvor
