#pragma once

#include "links/Gbk.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace kelvor::test {

// A listening program on 127.0.0.1 and an ephemeral port that keeps every
// text it receives, one entry per read.
class PeerServer : public QObject {
public:
    PeerServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) {
                clients_ << client;
                connect(client, &QTcpSocket::readyRead, this,
                        [this, client] { received_ << fromGbk(client->readAll()); });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int clients() const { return int(clients_.size()); }
    QStringList received() const { return received_; }
    QString all() const { return received_.join(QString()); }
    // Closes every connection, as a display closing idle ones does.
    void dropClients() {
        for (QTcpSocket* c : clients_) c->disconnectFromHost();
    }
    void send(const QString& text) {
        for (QTcpSocket* c : clients_) c->write(toGbk(text));
    }

private:
    QTcpServer server_;
    QList<QTcpSocket*> clients_;
    QStringList received_;
};

// A port on 127.0.0.1 where nothing listens.
inline quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace kelvor::test
