#pragma once

#include "tablet/PageRequest.h"
#include "tablet/TabletDesk.h"
#include "tablet/WebSocketFrames.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace kelvor {

// Bounds of the page's connections (tests shorten the time).
struct TabletServerLimits {
    // A connection has this long to fetch a page file or to pair or resume a
    // seat over its WebSocket; then it is closed.
    int admissionMs = 5000;
    // Connections that have not yet done so, in all and from one address;
    // the oldest makes room for a newcomer (who may be a judge reloading).
    int maxUnproven = 16;
    int maxUnprovenPerAddress = 8;
};

// Serves the judges' page on the room's network: its three files over HTTP
// (GET only, one request a connection) and the live traffic over a
// WebSocket on the same port, every head and frame bounded and handed to
// the desk. A request must name this computer in its Host (a page of
// another site whose name was rebound here is refused), and a WebSocket must
// come from the page itself (its Origin). Connections earn their place:
// one that neither fetched a file nor paired or resumed a seat in time is
// closed, and few such are kept; paired seats always find a place. Silent
// pages are pinged and closed.
class TabletServer : public QObject {
    Q_OBJECT
public:
    TabletServer(TabletDesk& desk, const Clock& clock, QObject* parent = nullptr, TabletServerLimits limits = {});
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
    int connectionCount() const { return int(pages_.size()); }

    static constexpr int kPingMs = 5000;

private:
    struct Page {
        QPointer<QTcpSocket> socket;
        QString address;
        QByteArray head;  // the request head as it arrives
        std::unique_ptr<WebSocketReader> frames;  // set once the WebSocket is open
        bool proven = false;
        bool answered = false;  // an HTTP answer went out: nothing more is read
        quint64 order = 0;      // arrival, for making room
    };

    void accept();
    void makeRoomFor(const QString& address, TabletDesk::Connection newcomer);
    void read(TabletDesk::Connection c);
    void readHead(TabletDesk::Connection c, Page& page);
    void answerRequest(TabletDesk::Connection c, Page& page, const PageRequest& request);
    void openWebSocket(TabletDesk::Connection c, Page& page, const PageRequest& request, const QByteArray& after);
    void readFrames(TabletDesk::Connection c, const QByteArray& bytes);
    void answer(Page& page, const QByteArray& status, const QByteArray& type, const QByteArray& body,
                bool pageFile = false);
    void refuse(Page& page, const QByteArray& status, const QString& text);
    void closeWebSocket(TabletDesk::Connection c, WebSocketClose code);
    void forget(TabletDesk::Connection c);
    void proven(TabletDesk::Connection c);
    void sendTo(TabletDesk::Connection c, const QByteArray& text);
    void closeConnection(TabletDesk::Connection c);

    TabletDesk& desk_;
    const Clock& clock_;
    TabletServerLimits limits_;
    QPointer<QTcpServer> tcp_;
    QTimer* ping_;
    int pingMs_ = kPingMs;
    LocalNames local_;
    TabletDesk::Connection next_ = 1;
    std::map<TabletDesk::Connection, Page> pages_;
};

}  // namespace kelvor
