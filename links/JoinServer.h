#pragma once

#include "links/JoinKeys.h"
#include "links/JoinWire.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace kelvor {

// A room or screen asking to join, as the scorer sees it.
struct JoinRequest {
    int id = 0;
    QHostAddress address;
    QString kind;  // kJoinRoom, kJoinCountdown, kJoinDisplay
    QString name;  // the computer's name, as it says
    QString code;  // the six digits this side computed; the joiner shows its own
};

// What Kelvor sends a joiner once its code is confirmed: the files it
// writes into its own folder (a room: Input.ini, Kelvor.ini, Data.mdb; a
// screen: none), or the Chinese reason it cannot join now.
struct JoinPayload {
    QList<QPair<QString, QByteArray>> files;
    QString refusal;
};

// Kelvor's side of joining (TCP): keeps the requests of rooms and screens
// until the scorer confirms one by typing the code the joiner shows, or
// refuses it. A typed code that differs ends that request (a stranger
// between the two cannot try again on the same one). Connections from
// outside this PC's own networks are closed at once. Bounds: 8 requests at
// a time (the oldest unconfirmed one makes room), a request's hello within
// 10 s, and 10 minutes for the scorer to confirm.
class JoinServer : public QObject {
    Q_OBJECT
public:
    using PayloadOf = std::function<JoinPayload(const JoinRequest&)>;
    JoinServer(PayloadOf payload, QObject* parent = nullptr);
    ~JoinServer() override;

    bool listen(const QHostAddress& address = QHostAddress::Any, quint16 port = kJoinPort);
    void close();
    quint16 port() const;
    bool isListening() const;

    QList<JoinRequest> requests() const;
    // Empty on success (the joiner got what it needs), else the Chinese reason.
    QString confirm(int id, const QString& typedCode);
    void refuse(int id);

    // Bounds, shortened by tests.
    void setTimeouts(int helloMs, int confirmMs);

Q_SIGNALS:
    void requestsChanged();
    void joined(const kelvor::JoinRequest& request);

private:
    struct Pending;
    void accept();
    void read(Pending* p);
    void drop(Pending* p, const QString& reason);
    void release(Pending* p, int lingerMs);
    Pending* find(int id) const;

    PayloadOf payload_;
    QTcpServer* server_;
    std::vector<std::unique_ptr<Pending>> pending_;
    int nextId_ = 1;
    int helloMs_ = 10000, confirmMs_ = 600000;
};

}  // namespace kelvor
