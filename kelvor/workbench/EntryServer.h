#pragma once

#include "core/Limits.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace kelvor {

class Clock;
class Database;
struct OpenedMessage;

// Bounds of the entry server's connections (tests shorten the times).
struct EntryServerLimits {
    int quietMs = limits::kEntryQuietMs;
    int idleMs = limits::kEntryIdleMs;
    int maxConnections = limits::kEntryConnections;
};

// Kelvor's side of the remote entry link: entry clients send each saved
// candidate ("start"), Kelvor stores and tallies it and answers with its
// result pair ("defen"); confirmations ("bsure") and print notices ("print")
// become lines of the entry log.
//
// Only paired rooms write marks: their messages are signed with the pairing
// key that Kelvor writes into Input.ini. Unsigned messages are refused unless
// Kelvor.ini allows old clients. Nothing a client sends opens a box: every
// refusal is a log line and, where the client can act on it, an "error"
// reply. A signed message that arrives again is answered from its receipt.
class EntryServer : public QObject {
    Q_OBJECT
public:
    using OpenConnection = std::function<std::unique_ptr<Database>()>;

    EntryServer(QString programFolder, quint16 port, const Clock& clock, OpenConnection openConnection,
                QObject* parent = nullptr, EntryServerLimits limits = {});
    ~EntryServer() override;

    // Creates the pairing key once, writes Input.ini and listens; false when
    // the port cannot be had.
    bool start();
    void stop();
    bool isListening() const;
    quint16 port() const;
    int connectedClients() const;

    // The database file was replaced (a restore): the next message opens it afresh.
    void dropConnection();

Q_SIGNALS:
    // A line for the top of the entry log.
    void logLine(const QString& line);

private:
    void accept();
    void messageReceived(QTcpSocket* client, const QByteArray& bytes);
    void entry(QTcpSocket* client, const QString& body, const OpenedMessage& message);
    void confirmation(QTcpSocket* client, const QString& tag, const QString& body, const OpenedMessage& message);
    void refuse(QTcpSocket* client, const QString& label, const QString& reason, const OpenedMessage& message);
    void reply(QTcpSocket* client, const QString& text, const QString& messageId);
    void log(const QString& label, QTcpSocket* client, const QString& body);
    void disconnectWith(QTcpSocket* client, const QString& reason);
    Database& connection();

    QString programFolder_;
    quint16 port_;
    const Clock& clock_;
    OpenConnection openConnection_;
    EntryServerLimits limits_;
    QTcpServer* server_;
    std::unique_ptr<Database> db_;  // opened at the first message, kept while the server runs
    QByteArray pairingKey_;
    bool allowUnsigned_ = false;
};

}  // namespace kelvor
