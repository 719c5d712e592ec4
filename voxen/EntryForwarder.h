#pragma once

#include "store/Limits.h"
#include "scoring/Tally.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <optional>

class QWidget;

namespace kelvor {

class Database;
class LinkClient;
struct OutboxEntry;

// The entry client's side of the remote entry link. Every local save is
// queued in the room's own database in the same transaction as the save,
// signed with the pairing key of Input.ini and the nonce Kelvor gives each
// connection (asked for first, with "hello") and sent to Kelvor; it leaves the
// queue only when Kelvor's result pair for its message id arrives. While
// saves wait, every `retryMs` a dropped link is reconnected, or on a link
// that is up the saves still waiting (refused, or never answered) are sent
// again; on every connection the queue is sent again in the order saved.
// Kelvor answers a save it already stored from its receipt, so nothing is
// stored twice.
// Nothing here waits on a person: replies show notices that do not block.
class EntryForwarder : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString programFolder;
        quint16 port = 1983;
        int connectWaitMs = 1000;  // how long a save waits for the link
        int quietMs = limits::kEntryQuietMs;
        int retryMs = 10000;
    };

    EntryForwarder(Database* db, Settings settings, QWidget* messageParent);

    // Reads Input.ini (address and pairing key) and opens the link. A
    // failed attempt says so unless it is one of the quiet retries.
    void open();
    LinkClient* link() const { return link_; }

    // The local tally and the queued message, in one transaction. `columns`
    // are the grid's columns with non-numbers already shown as 0.
    TallyOutcome saveAndQueue(const TallyRequest& request, const QVector<QStringList>& columns,
                              const QString& title);
    // Waits up to connectWaitMs for the link and sends every queued save not
    // yet sent on it; false when the link could not be had.
    bool forward();
    // Kelvor's digest of a subject's roster (see rosterFingerprint), asked
    // over the link when it is up, waiting up to connectWaitMs for the
    // answer; nothing when Kelvor cannot be asked now (no link, no
    // pairing key, or a Kelvor that does not answer the question).
    std::optional<QString> kelvorRosterFingerprint(const QString& interviewCode, const QString& subject);
    // The print notice, sent only when the link is up.
    void sendPrintNotice(const QString& title);
    int pending() const;

Q_SIGNALS:
    void pendingChanged(int count);
    void replyReceived();  // any reply of Kelvor's: the save moves on a step
    void greeted();        // the connection's nonce arrived
    void rosterAnswered();

private:
    bool linkReady() const;
    bool waitForLink();
    void askForNonce();
    void sendPending();
    void send(const QString& text, const QString& messageId);
    void received(const QByteArray& bytes);
    void resultPair(const QString& messageId, const QString& body);
    void refused(const QString& messageId, const QString& reason);
    QString takeAnswered(const QString& messageId);
    void retry();
    void keepRetrying();

    Database* db_;
    Settings settings_;
    QWidget* messageParent_;
    LinkClient* link_;
    QByteArray pairingKey_;
    QString rosterQuestion_;
    std::optional<QString> rosterAnswer_;
    QStringList inFlight_;  // ids sent on this connection, oldest first
    QStringList unansweredLastTurn_;  // in flight at the retry timer's last turn
    QTimer retry_;
    bool quietAttempt_ = false;
    QString lastRefusal_;  // said once until a save goes through
    QByteArray nonce_;     // this connection's, from Kelvor's greeting
};

}  // namespace kelvor
