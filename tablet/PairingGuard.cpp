/*
 * Slows down the guessing of pairing codes with two limits: a growing wait for each sender
 * address, and a cap on wrong codes per minute across all senders. mayTry only reads the state;
 * wrongCode and rightCode change it, so the caller must report each outcome for the limits to
 * work.
 */
#include "tablet/PairingGuard.h"

#include <algorithm>

namespace kelvor {

namespace {

// Senders remembered at most; beyond it, those with nothing pending go first.
constexpr int kSendersKept = 4096;

}  // namespace

PairingGuard::Verdict PairingGuard::mayTry(const QString& address, const QDateTime& now, int* waitSeconds) const {
    const auto sender = senders_.constFind(address);
    if (sender != senders_.constEnd() && sender->waitsUntil.isValid() && now < sender->waitsUntil) {
        if (waitSeconds) *waitSeconds = std::max(1, int(now.secsTo(sender->waitsUntil)));
        return Verdict::AddressWaits;
    }
    int inLastMinute = 0;
    for (const QDateTime& at : recentWrong_)
        if (at.secsTo(now) < 60) ++inLastMinute;
    if (inLastMinute >= kWrongCodesPerMinute) {
        // Times are appended in order, so the first one under 60 seconds old is the next to
        // expire. If it was 45 seconds ago, the wait is 15 seconds.
        const auto oldest = std::find_if(recentWrong_.begin(), recentWrong_.end(),
                                         [&](const QDateTime& at) { return at.secsTo(now) < 60; });
        if (waitSeconds) *waitSeconds = std::max(1, int(60 - oldest->secsTo(now)));
        return Verdict::RoomWaits;
    }
    return Verdict::MayTry;
}

void PairingGuard::wrongCode(const QString& address, const QDateTime& now) {
    while (!recentWrong_.empty() && recentWrong_.front().secsTo(now) >= 60) recentWrong_.pop_front();
    recentWrong_.push_back(now);
    if (senders_.size() >= kSendersKept && !senders_.contains(address)) forgetOldSenders(now);
    Sender& sender = senders_[address];
    sender.lastWrong = now;
    if (++sender.wrong < kTriesPerAddress) return;
    sender.wrong = 0;
    // The wait doubles with each round: one, two, then four times kFirstWaitSeconds. Capping the
    // shift at 6 keeps the factor at 64 or less however many rounds pass, and kLongestWaitSeconds
    // bounds the result.
    const int wait = std::min(kLongestWaitSeconds, kFirstWaitSeconds << std::min(sender.rounds, 6));
    ++sender.rounds;
    sender.waitsUntil = now.addSecs(wait);
}

void PairingGuard::rightCode(const QString& address) {
    auto sender = senders_.find(address);
    if (sender != senders_.end()) sender->wrong = 0;  // its rounds of waiting stay
}

void PairingGuard::forgetOldSenders(const QDateTime& now) {
    for (auto it = senders_.begin(); it != senders_.end();) {
        const bool waiting = it->waitsUntil.isValid() && now < it->waitsUntil;
        // Erasing a sender also drops its rounds, so its next wait would start from the shortest
        // again; hence recent ones are kept even when not waiting.
        if (!waiting && it->lastWrong.secsTo(now) > kLongestWaitSeconds)
            it = senders_.erase(it);
        else
            ++it;
    }
}

}  // namespace kelvor
