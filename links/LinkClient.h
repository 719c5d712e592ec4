#pragma once

#include "store/Limits.h"
#include "links/MessageFramer.h"

#include <QObject>
#include <QStringList>
#include <QTcpSocket>

namespace kelvor {

// The connecting side of a link: one TCP connection to a listening program.
// Texts travel as GBK bytes, one text per send, with no terminator; what
// comes back is cut into whole messages by the link's cutter.
class LinkClient : public QObject {
    Q_OBJECT
public:
    enum class Failure { Connect, Send, Receive };

    explicit LinkClient(quint16 port, QObject* parent = nullptr, int quietMs = limits::kEntryQuietMs);

    // Connects to the first address of the comma-separated list that
    // accepts. An empty or malformed list does nothing and returns false;
    // the outcome of an attempt arrives as connected() or failed(Connect).
    bool open(const QString& addressList);
    void close();
    bool isConnected() const;
    bool isConnecting() const;
    quint16 port() const { return port_; }

    // Sends one text when connected; a failed send closes the link.
    bool send(const QString& text);
    bool sendBytes(const QByteArray& bytes);

Q_SIGNALS:
    void connected();
    void disconnected();
    void failed(kelvor::LinkClient::Failure failure);
    // One whole message as it arrived, and as text trimmed of characters
    // with codes 0 to 32.
    void receivedBytes(const QByteArray& message);
    void received(const QString& text);

private:
    void tryNextAddress();
    void onError(QAbstractSocket::SocketError error);

    quint16 port_;
    QTcpSocket socket_;
    MessageFramer* framer_;
    QStringList pending_;
    bool everConnected_ = false;
};

// Removes leading and trailing characters with codes 0 to 32.
QString trimControl(const QString& text);

}  // namespace kelvor
