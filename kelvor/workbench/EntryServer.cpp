#include "kelvor/workbench/EntryServer.h"

#include "core/Clock.h"
#include "core/Database.h"
#include "core/EntryTally.h"
#include "links/EntryPayload.h"
#include "links/Gbk.h"
#include "links/LinkClient.h"
#include "links/LocalAddressList.h"
#include "links/PeerIni.h"
#include "prompt/Prompt.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>

namespace kelvor {

EntryServer::EntryServer(QString programFolder, quint16 port, const Clock& clock, OpenConnection openConnection,
                         QWidget* messageParent)
    : QObject(messageParent),
      programFolder_(std::move(programFolder)),
      port_(port),
      clock_(clock),
      openConnection_(std::move(openConnection)),
      messageParent_(messageParent),
      server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server_->nextPendingConnection()) {
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QTcpSocket::readyRead, this,
                    [this, client] { textReceived(client, trimControl(fromGbk(client->readAll()))); });
        }
    });
}

bool EntryServer::start() {
    writePeerAddress(programFolder_, kInputIni, LocalAddressList());
    if (!server_->isListening()) server_->listen(QHostAddress::Any, port_);
    return server_->isListening();
}

void EntryServer::stop() {
    server_->close();
    for (QTcpSocket* client : server_->findChildren<QTcpSocket*>()) client->abort();
}

bool EntryServer::isListening() const { return server_->isListening(); }

quint16 EntryServer::port() const { return server_->serverPort(); }

QString EntryServer::logEntry(const QString& label, QTcpSocket* client, const QString& body) const {
    QHostAddress peer = client->peerAddress();
    bool ipv4 = false;
    const QHostAddress mapped(peer.toIPv4Address(&ipv4));
    if (ipv4) peer = mapped;
    return label + clock_.now().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("　") + peer.toString() +
           QStringLiteral(" （") + body + QStringLiteral("）");
}

void EntryServer::reply(QTcpSocket* client, const QString& text) {
    const QByteArray bytes = toGbk(text);
    if (client->write(bytes) != bytes.size()) Prompt::warning(messageParent_, QStringLiteral("发送消息失败!"));
}

void EntryServer::textReceived(QTcpSocket* client, const QString& text) {
    if (text.size() <= 5) return;
    const QString tag = text.left(5);
    const QString body = text.mid(5);
    if (tag == QStringLiteral("start")) {
        EntryMarks marks;
        QString pair;
        try {
            if (!parseEntryPayload(body, &marks))
                throw DbError(QStringLiteral("收到的成绩格式不正确。"), DbError::Kind::Refused);
            // Each received candidate is tallied on a connection of its own.
            if (!openConnection_) throw DbError(QStringLiteral("数据库未打开"));
            std::unique_ptr<Database> db = openConnection_();
            pair = tallyEntryMessage(*db, marks);
        } catch (const DbError& e) {
            Prompt::error(messageParent_, QStringLiteral("保存时错误：") + e.message());
            return;  // no reply: the client's operator saves again
        }
        reply(client, QStringLiteral("defen") + pair);
    } else if (tag == QStringLiteral("bsure")) {
        Q_EMIT logLine(logEntry(QStringLiteral("保存成功："), client, body));
        reply(client, QStringLiteral("bover") + clock_.now().toString(QStringLiteral("hh:mm:ss")));
    } else if (tag == QStringLiteral("print")) {
        Q_EMIT logLine(logEntry(QStringLiteral("打印成功："), client, body));
    }
}

}  // namespace kelvor
