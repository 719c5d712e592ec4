#pragma once

#include "tablet/TabletDesk.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class QHttpServer;
class QTimer;
class QWebSocket;

namespace kelvor {

class GuardedTcpServer;

// Serves the judges' page on the room's network: the page's three files
// over HTTP (GET only, nothing else) and the live traffic over a WebSocket
// on the same port, every frame bounded and handed to the desk. Requests
// whose head is too large, that are not GET or carry a body are answered
// with a refusal and closed before the HTTP server reads them. Silent
// connections are pinged and closed.
class TabletServer : public QObject {
    Q_OBJECT
public:
    TabletServer(TabletDesk& desk, const Clock& clock, QObject* parent = nullptr);
    ~TabletServer() override;

    // Port 0 takes a free port. False with a Chinese message when the port is taken.
    bool listen(const QHostAddress& address, quint16 port, QString* message = nullptr);
    void stop();
    bool isListening() const;
    quint16 port() const;

    // Pings every page each interval; closes a page silent for three of them.
    void setPingInterval(int ms);
    // One round of that: ping everyone, close the silent.
    void sweep();
    int connectionCount() const { return int(sockets_.size()); }

    static constexpr int kConnections = 32;
    static constexpr int kPingMs = 5000;

private:
    void acceptWebSockets();
    void sendTo(TabletDesk::Connection c, const QByteArray& text);
    void closeConnection(TabletDesk::Connection c);

    TabletDesk& desk_;
    const Clock& clock_;
    std::unique_ptr<QHttpServer> http_;
    QPointer<GuardedTcpServer> tcp_;
    QTimer* ping_;
    int pingMs_ = kPingMs;
    TabletDesk::Connection next_ = 1;
    std::map<TabletDesk::Connection, QPointer<QWebSocket>> sockets_;
};

}  // namespace kelvor
