#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVector>

#include "tablet/PairingGuard.h"

#include <functional>
#include <map>

namespace kelvor {

class Clock;

// The candidate the scorer has open, as a judge's page shows it. `key` is
// new every time the scorer opens a candidate: a mark that names an older
// key was typed for a candidate the scorer has left and is never credited.
struct TabletCandidate {
    QString key;
    QString subject;
    QString number;        // 序号, as the scorer's candidate box shows it
    QStringList itemNames; // the structure items in order (empty: the total only)
    QVector<int> itemWeights;
    QString closedReason;  // set: every mark for this candidate is refused with it (published results)
    bool isSet() const { return !key.isEmpty(); }
};

enum class SeatMarkState { Waiting, Entered, Sealed };

// One judge seat's mark for the candidate on show: [0] the total, then the
// item marks, as the judge typed them.
struct SeatMark {
    SeatMarkState state = SeatMarkState::Waiting;
    QStringList marks;
    QDateTime sealedAt;
    QStringList reopenReasons;  // each reopening by the scorer, in order
    bool reopenAsked = false;
};

// A seat as the scorer's panel shows it.
struct SeatView {
    int seat = 0;
    QString pairingCode;  // empty while a tablet is paired
    bool paired = false;
    bool connected = false;
    bool repairAsked = false;  // a device without the seat's token asked to pair with it
    QDateTime lastSeen;
    SeatMark mark;
};

// The judges' tablets of one room, without the network: seats, pairing,
// the day's PIN, the candidate on show and each seat's mark. The network
// side hands in every text a page sends (`receive`) and sends what `send`
// emits to that connection. Nothing a page sends reaches anything but this
// class's checks: a page can pair with a seat's code, resume with its
// token, unlock with the PIN, submit its own seat's mark for the candidate
// on show and ask for a reopening; it only ever hears its own seat's mark.
class TabletDesk : public QObject {
    Q_OBJECT
public:
    using Connection = quint64;

    explicit TabletDesk(const Clock& clock, QObject* parent = nullptr);

    // The seats: the interview's judge numbers. Seats that stay keep their
    // pairing; a seat that goes is released.
    void setSeats(const QVector<int>& seats);
    QVector<int> seats() const;
    // The day's PIN (4 to 8 digits; empty: no tablet can unlock). A new PIN
    // locks every seat until its judge types it.
    void setPin(const QString& pin);
    bool hasPin() const { return !pin_.isEmpty(); }

    // The scorer opened a candidate (or none): every unlocked seat is shown it.
    void showCandidate(const TabletCandidate& candidate);
    const TabletCandidate& candidate() const { return candidate_; }
    // The scorer saved the candidate on show: the pages may forget its marks.
    void candidateSaved();
    // The scorer lets a seat's judge change a sealed mark (with a reason).
    bool reopen(int seat, const QString& reason);
    // The scorer frees a seat for another device; its token stops working.
    void release(int seat);

    SeatView seatView(int seat) const;

    // Tokens are kept only as SHA-256 hashes: seat -> hex hash, for the
    // settings file, so pairings outlast a restart of the program.
    QHash<int, QString> tokenHashes() const;
    void restoreTokenHashes(const QHash<int, QString>& hashes);

    // The network side.
    // A page connected from `address` (wrong pairing codes count against it).
    void connected(Connection c, const QString& address);
    void receive(Connection c, const QByteArray& text);
    void disconnected(Connection c);
    // Connections silent since before `since` (no message, no pong).
    QVector<Connection> silentSince(const QDateTime& since) const;
    void heard(Connection c);  // a pong or any frame

    // Marks applied (a resend answered from its receipt is not applied again).
    qint64 appliedSubmissions() const { return applied_; }
    // Messages a connection may send each second before it is refused.
    static constexpr int kMessagesPerSecond = 20;
    void setMessagesPerSecond(int limit) { messagesPerSecond_ = limit; }
    // Connections that paired or resumed a seat (the network side keeps their place).
    bool isProven(Connection c) const { return links_.value(c).seat != 0; }
    static constexpr int kPinTries = 5;
    static constexpr int kPinLockSeconds = 60;

Q_SIGNALS:
    void send(kelvor::TabletDesk::Connection c, const QByteArray& text);
    // The network side closes this connection (a token taken over by a reload).
    void closeConnection(kelvor::TabletDesk::Connection c);
    // A seat's pairing, connection or mark changed.
    void seatChanged(int seat);
    void reopenAsked(int seat);
    // The pairings changed (to be kept in the settings).
    void pairingsChanged();
    // A connection paired or resumed a seat: it has earned its place.
    void connectionProven(kelvor::TabletDesk::Connection c);

private:
    struct Seat {
        QString code;       // the pairing code shown to the scorer while unpaired
        QString tokenHash;  // hex SHA-256 of the paired tablet's token
        bool unlocked = false;
        int pinFailures = 0;
        bool repairAsked = false;
        QDateTime pinLockedUntil;
        QDateTime lastSeen;
        SeatMark mark;
        std::map<QString, QJsonObject> receipts;  // submission id -> the reply it had
        QStringList receiptOrder;
    };
    struct Link {
        QString address;
        int seat = 0;  // 0: not yet paired or resumed
        QDateTime lastHeard;
        QDateTime windowStart;
        int inWindow = 0;
    };

    void handle(Connection c, const QJsonObject& message);
    void pair(Connection c, const QJsonObject& message);
    void resume(Connection c, const QJsonObject& message);
    void unlock(Connection c, const QJsonObject& message);
    void submit(Connection c, const QJsonObject& message);
    void askReopen(Connection c);
    void attach(Connection c, int seat);
    void reply(Connection c, const QJsonObject& message);
    void refuse(Connection c, const QString& code, const QString& text, const QString& id = QString());
    void showTo(Connection c, int seat);
    QJsonObject candidateMessage(int seat) const;
    QVector<Connection> connectionsOf(int seat) const;
    bool withinRate(Link& link);
    QString newCode() const;
    void remember(Seat& seat, const QString& id, const QJsonObject& answer);

    const Clock& clock_;
    std::map<int, Seat> seats_;
    QHash<Connection, Link> links_;
    PairingGuard pairingGuard_;
    QString pin_;
    TabletCandidate candidate_;
    qint64 applied_ = 0;
    int messagesPerSecond_ = kMessagesPerSecond;
};

// The total a judge's marks give, as the tally computes it for one judge:
// the items weighted by their shares (ten-point items times ten), or the
// typed total when there are no item marks. Empty when nothing is typed.
QString judgeTotalText(const QStringList& marks, const QVector<int>& itemWeights);

// Where a judge's mark came from, for the journal: "评委平板 第3席 09:31:02封存",
// with the reopenings and their reasons.
QString tabletMarkSource(int seat, const SeatMark& mark);

// A random key, hex, of the given number of bytes (from the system's source).
QString randomHex(int bytes);

}  // namespace kelvor
