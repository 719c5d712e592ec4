/*
 * Connects to the first address of a list that accepts, then passes texts both ways over that one
 * socket. open() fills pending_, and each failed attempt takes the next entry until one connects
 * or the list runs out. everConnected_ decides whether a socket error means "try the next address"
 * or "the open link broke". Incoming bytes go through the framer, which hands back whole messages.
 */
#include "links/LinkClient.h"

#include "links/Gbk.h"

#include <QHostAddress>
#include <QTimer>

namespace kelvor {

// Unlike QString::trimmed(), this leaves wider Unicode spaces such as U+3000 in place.
QString trimControl(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

LinkClient::LinkClient(quint16 port, QObject* parent, int quietMs)
    : QObject(parent),
      port_(port),
      framer_(new MessageFramer(&socket_, cutEntryText, {limits::kLinkMessageBytes, quietMs})) {
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        // The remaining addresses are dropped once one has accepted. The flag is set before the
        // signal, so an error raised from a handler already counts as a fault of an open link.
        pending_.clear();
        everConnected_ = true;
        Q_EMIT connected();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        // Bytes of an unfinished message must not become the front of the first message on the
        // next connection.
        framer_->reset();
        Q_EMIT disconnected();
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, &LinkClient::onError);
    connect(framer_, &MessageFramer::message, this, [this](const QByteArray& message) {
        Q_EMIT receivedBytes(message);
        Q_EMIT received(trimControl(fromGbk(message)));
    });
    // A reply longer than any the server sends: drop the link rather than grow.
    connect(framer_, &MessageFramer::overflow, this, [this] {
        socket_.abort();
        Q_EMIT failed(Failure::Receive);
    });
}

bool LinkClient::open(const QString& addressList) {
    pending_.clear();
    for (const QString& part : addressList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString address = part.trimmed();
        // Only literal IP addresses pass; a host name such as "pc1" is skipped, not looked up.
        if (!QHostAddress(address).isNull()) pending_ << address;
    }
    if (pending_.isEmpty() || socket_.state() != QAbstractSocket::UnconnectedState) return false;
    everConnected_ = false;
    framer_->reset();
    tryNextAddress();
    return true;
}

// Needs a non-empty pending_. Taking the entry out means each one is tried once per open().
void LinkClient::tryNextAddress() {
    const QString address = pending_.takeFirst();
    socket_.connectToHost(QHostAddress(address), port_);
}

void LinkClient::onError(QAbstractSocket::SocketError error) {
    if (everConnected_) {
        // The peer closing the connection turns the link off without a
        // message; any other fault of an open link is a failed send while
        // bytes were waiting to go out, else a failed receive.
        if (error == QAbstractSocket::RemoteHostClosedError) return;
        // Read before abort(), which discards the unsent bytes and would make every fault look
        // like a failed receive.
        const bool sending = socket_.bytesToWrite() > 0;
        socket_.abort();
        Q_EMIT failed(sending ? Failure::Send : Failure::Receive);
        return;
    }
    socket_.abort();
    if (!pending_.isEmpty()) {
        // The next attempt starts from the event loop, after the socket has finished reporting
        // this error. With three addresses of which only the last accepts, the caller sees one
        // connected() and no failed().
        QTimer::singleShot(0, this, &LinkClient::tryNextAddress);
        return;
    }
    Q_EMIT failed(Failure::Connect);
}

// Clearing the list first leaves no further address to try. Unsent bytes are lost, and failed() is
// not emitted from here.
void LinkClient::close() {
    pending_.clear();
    socket_.abort();
}

bool LinkClient::isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

bool LinkClient::isConnecting() const {
    return socket_.state() == QAbstractSocket::ConnectingState || socket_.state() == QAbstractSocket::HostLookupState;
}

bool LinkClient::send(const QString& text) { return sendBytes(toGbk(text)); }

// True means the socket took all the bytes, not that the peer received them. Without a connection
// it returns false and emits nothing; a short write also closes the link and emits failed(Send).
bool LinkClient::sendBytes(const QByteArray& bytes) {
    if (!isConnected()) return false;
    if (socket_.write(bytes) != bytes.size()) {
        socket_.abort();
        Q_EMIT failed(Failure::Send);
        return false;
    }
    socket_.flush();
    return true;
}

}  // namespace kelvor
