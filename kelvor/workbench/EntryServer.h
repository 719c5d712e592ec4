#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QWidget;

namespace kelvor {

class Clock;
class Database;

// Kelvor's side of the remote entry link: entry clients send each saved
// candidate ("start"), Kelvor stores and tallies it on a connection of its
// own and answers with its result pair ("defen"); confirmations ("bsure")
// and print notices ("print") become lines of the entry log.
class EntryServer : public QObject {
    Q_OBJECT
public:
    using OpenConnection = std::function<std::unique_ptr<Database>()>;

    EntryServer(QString programFolder, quint16 port, const Clock& clock, OpenConnection openConnection,
                QWidget* messageParent);

    // Writes Input.ini and listens; false when the port cannot be had.
    bool start();
    void stop();
    bool isListening() const;
    quint16 port() const;

Q_SIGNALS:
    // A line for the top of the entry log.
    void logLine(const QString& line);

private:
    void textReceived(QTcpSocket* client, const QString& text);
    void reply(QTcpSocket* client, const QString& text);
    QString logEntry(const QString& label, QTcpSocket* client, const QString& body) const;

    QString programFolder_;
    quint16 port_;
    const Clock& clock_;
    OpenConnection openConnection_;
    QWidget* messageParent_;
    QTcpServer* server_;
};

}  // namespace kelvor
