#pragma once

#include "scoring/Publication.h"

#include <QDateTime>
#include <QString>

namespace kelvor {

// Wrong publication PINs typed on this computer. After kFreeTries wrong ones
// in a row every further try waits, kFirstWaitSeconds at first and twice as
// long after each further wrong PIN (at most an hour); a right PIN ends it.
// Kept in Kelvor.ini ([Security] PinFailures, PinWaitUntil), so a restart
// does not end a wait.
class PinAttempts {
public:
    static constexpr int kFreeTries = 5;
    static constexpr int kFirstWaitSeconds = 30;
    static constexpr int kLongestWaitSeconds = 3600;

    explicit PinAttempts(QString programFolder) : programFolder_(std::move(programFolder)) {}

    // Seconds before the next try; 0 when it may be made now.
    int waitSeconds(const QDateTime& now) const;
    void failed(const QDateTime& now);
    void succeeded();

    // Runs `work` (which checks PINs) unless a wait is due, counting a
    // WrongPin it throws; throws DbError (Refused) saying how long to wait.
    template <typename Work>
    auto run(const QDateTime& now, Work&& work) {
        refuseWhileWaiting(now);
        try {
            auto result = work();
            succeeded();
            return result;
        } catch (const WrongPin& e) {
            failed(now);
            const int wait = waitSeconds(now);
            if (wait > 0) throw WrongPin(e.message() + waitText(wait));
            throw;
        }
    }

private:
    void refuseWhileWaiting(const QDateTime& now) const;
    static QString waitText(int seconds);
    QString programFolder_;
};

}  // namespace kelvor
