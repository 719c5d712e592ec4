/*
 * Writes the database's journal head into the program folder's settings, using a single-shot timer
 * so that a burst of changes costs one write. changed() starts the timer, which ends in keep();
 * that compares the stored head with the journal before replacing it, while restart() replaces it
 * unconditionally.
 */
#include "entry/JournalHeadKeeper.h"

#include "links/Settings.h"
#include "scoring/Journal.h"
#include "scoring/JournalChain.h"
#include "store/Database.h"
#include "store/DbError.h"

#include <QTimer>

namespace kelvor {

JournalHeadKeeper::JournalHeadKeeper(Database& db, QString programFolder, QObject* parent, int delayMs)
    : QObject(parent), db_(db), programFolder_(std::move(programFolder)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(delayMs);
    connect(timer_, &QTimer::timeout, this, &JournalHeadKeeper::keep);
}

void JournalHeadKeeper::changed() {
    // A running timer is left alone, so the write follows the first change of a burst and steady
    // saving cannot keep postponing it.
    if (!timer_->isActive()) timer_->start();
}

void JournalHeadKeeper::keep() {
    try {
        const JournalHead now = currentJournalHead(db_);
        if (now.sequence == 0) return;
        if (const std::optional<JournalHead> kept = parseJournalHead(readLastSeenJournalHead(programFolder_))) {
            if (now.sequence <= kept->sequence) return;
            // Forward only along the same chain: the kept row must still be there as it was.
            const QVector<JournalRow> row = journalRows(db_, kept->sequence, 1);
            // With 40 kept and 55 current, row 40 must still give the kept head; otherwise 40
            // stays.
            if (row.isEmpty() || row.first().sequence != kept->sequence ||
                !(headOf(row.first().sequence, row.first().hash) == *kept))
                return;
        }
        keepLastSeenJournalHead(programFolder_, now.text());
    } catch (const DbError&) {
        // Kept at the next change.
    }
}

void JournalHeadKeeper::restart() {
    try {
        keepLastSeenJournalHead(programFolder_, currentJournalHead(db_).text());
    } catch (const DbError&) {
    }
}

}  // namespace kelvor
