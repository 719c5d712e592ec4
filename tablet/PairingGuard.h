#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <deque>

namespace kelvor {

// Keeps pairing codes from being guessed. Wrong codes count against the
// address that sent them (never against the seat: a stranger cannot change
// the code the scorer's screen shows), and against the room as a whole:
// - an address that sent kTriesPerAddress wrong codes waits a minute, then
//   twice as long after each further round, up to an hour;
// - after kWrongCodesPerMinute wrong codes from anywhere within a minute,
//   every pairing waits until the oldest of them is a minute old.
// A six-digit code (900,000 of them) then takes about 450,000 guesses, some
// 52 days of guessing without a pause from any number of addresses; in an
// eight-hour day the chance of hitting one free seat's code is about 1 in 300.
class PairingGuard {
public:
    static constexpr int kTriesPerAddress = 5;
    static constexpr int kFirstWaitSeconds = 60;
    static constexpr int kLongestWaitSeconds = 3600;
    static constexpr int kWrongCodesPerMinute = 6;

    enum class Verdict { MayTry, AddressWaits, RoomWaits };
    // Whether `address` may try a code now; the seconds to wait otherwise.
    Verdict mayTry(const QString& address, const QDateTime& now, int* waitSeconds) const;
    void wrongCode(const QString& address, const QDateTime& now);
    void rightCode(const QString& address);

private:
    struct Sender {
        int wrong = 0;     // wrong codes since its last wait
        int rounds = 0;    // waits it has had
        QDateTime waitsUntil;
        QDateTime lastWrong;
    };
    void forgetOldSenders(const QDateTime& now);

    QHash<QString, Sender> senders_;
    std::deque<QDateTime> recentWrong_;  // the room's wrong codes of the last minute
};

}  // namespace kelvor
