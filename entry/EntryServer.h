#pragma once

#include "store/EntryReceipts.h"
#include "store/Limits.h"

#include "links/MessageFramer.h"
#include "links/SignedMessage.h"
#include "scoring/Journal.h"

#include <QByteArray>
#include <QObject>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace kelvor {

class Clock;
class Database;
class DbError;

// Bounds of the entry server's connections (tests shorten the times).
struct EntryServerLimits {
    int quietMs = limits::kEntryQuietMs;
    int idleMs = limits::kEntryIdleMs;
    int admissionMs = limits::kEntryAdmissionMs;
    int maxConnections = limits::kEntryConnections;
    int maxUnproven = limits::kEntryUnprovenConnections;
    int maxUnprovenPerAddress = limits::kEntryUnprovenPerAddress;
};

// Kelvor's side of the remote entry link: entry clients send each saved
// candidate ("start"), Kelvor stores and tallies it and answers with its
// result pair ("defen"); confirmations ("bsure") and print notices ("print")
// become lines of the entry log.
//
// Only paired rooms write marks: their messages are signed with the pairing
// key that Kelvor writes into Input.ini, and with the nonce Kelvor gave their
// connection, so a message captured earlier cannot be replayed (not even
// after Data.mdb, where the receipts live, is put back from a backup).
// Unsigned messages are refused unless Kelvor.ini allows old clients.
// Nothing a client sends opens a box: every
// refusal is a log line and, where the client can act on it, an "error"
// reply. A signed message that arrives again is answered from its receipt.
//
// Group commit: the messages that arrive while a transaction is being
// written are handled together in the next one, each tallied as if alone in
// arrival order, each subject ranked once at the end; the replies go out
// only after the commit, so nothing is answered before it is durable.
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
    // A batch stored saves (committed): an open results grid reads them.
    void resultsChanged();

private:
    // A received message waiting for the next transaction.
    struct Pending {
        QPointer<QTcpSocket> client;
        QString address;
        QString tag;
        QString body;
        OpenedMessage message;
    };
    // What the transaction made of one message: its reply and its log line.
    struct Handled {
        QString reply;
        QString logLabel;
        QString logBody;
        bool wrote = false;  // undone when the commit fails
        // A save of a batch leaves its subject to be ranked after the batch's last save.
        struct Unranked {
            QString interviewCode;
            QString subject;
            ChangeSource change;
        };
        std::optional<Unranked> unranked{};
    };
    // A confirmation's receipt, kept in memory until a save's commit takes it.
    struct UnsavedReceipt {
        Receipt receipt;
        QString receivedAt;
    };

    void accept();
    void admit(QTcpSocket* client);
    void prove(QTcpSocket* client);
    void admissionExpired(QTcpSocket* client);
    QList<QTcpSocket*> clients() const;
    void messageReceived(QTcpSocket* client, const QByteArray& bytes);
    void greet(QTcpSocket* client, const QByteArray& bytes);
    static Handled saveFailed(const DbError& e);
    void answerRoster(const Pending& pending);
    void answerConfirmation(const Pending& pending);
    void processBatch();
    Handled handle(Database& db, const Pending& pending, bool deferRanking = false);
    Handled entry(Database& db, const Pending& pending, bool deferRanking);
    static void rankUnrankedSubjects(Database& db, const QVector<Handled>& handled);
    Handled confirmation(const Pending& pending);
    std::optional<Receipt> receiptOf(Database& db, const QString& messageId);
    void storeUnsavedReceipts(Database& db);
    void saveUnsavedReceipts();
    void refuse(QTcpSocket* client, const QString& reason);
    void reply(QTcpSocket* client, const QString& text, const QString& messageId);
    void log(const QString& label, const QString& address, const QString& body);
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
    QVector<Pending> queue_;
    QHash<QString, Receipt> answeredInBatch_;  // message id -> reply and content, while a batch runs
    // Confirmations write nothing but their receipt, and a resent one may as
    // well be answered anew: their receipts ride in the next save's commit
    // (or a commit of their own when many wait, and when the server stops).
    QHash<QString, UnsavedReceipt> unsavedReceipts_;
    bool scheduled_ = false;
    quint64 activity_ = 0;  // counts messages: the newest connection activity has the highest
};

}  // namespace kelvor
