#include "links/LinkClient.h"

#include "links/Gbk.h"

#include <QHostAddress>
#include <QTimer>

namespace kelvor {

QString trimControl(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

LinkClient::LinkClient(quint16 port, QObject* parent) : QObject(parent), port_(port) {
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        pending_.clear();
        everConnected_ = true;
        Q_EMIT connected();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, &LinkClient::disconnected);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &LinkClient::onError);
    connect(&socket_, &QTcpSocket::readyRead, this, [this] {
        const QString text = trimControl(fromGbk(socket_.readAll()));
        Q_EMIT received(text);
    });
}

bool LinkClient::open(const QString& addressList) {
    pending_.clear();
    for (const QString& part : addressList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString address = part.trimmed();
        if (!QHostAddress(address).isNull()) pending_ << address;
    }
    if (pending_.isEmpty() || socket_.state() != QAbstractSocket::UnconnectedState) return false;
    everConnected_ = false;
    tryNextAddress();
    return true;
}

void LinkClient::tryNextAddress() {
    const QString address = pending_.takeFirst();
    socket_.connectToHost(QHostAddress(address), port_);
}

void LinkClient::onError(QAbstractSocket::SocketError) {
    // A closed or dropped connection turns the link off without a message.
    if (everConnected_) return;
    socket_.abort();
    if (!pending_.isEmpty()) {
        QTimer::singleShot(0, this, &LinkClient::tryNextAddress);
        return;
    }
    Q_EMIT failed(Failure::Connect);
}

void LinkClient::close() {
    pending_.clear();
    socket_.abort();
}

bool LinkClient::isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

bool LinkClient::send(const QString& text) {
    if (!isConnected()) return false;
    const QByteArray bytes = toGbk(text);
    if (socket_.write(bytes) != bytes.size()) {
        socket_.abort();
        Q_EMIT failed(Failure::Send);
        return false;
    }
    socket_.flush();
    return true;
}

}  // namespace kelvor
