#pragma once

#include <QObject>
#include <QString>

class QTimer;

namespace kelvor {

class Database;

// Keeps the newest journal head this program has seen in Kelvor.ini
// (LastJournalHead), a moment after the changes that move it, so a save
// never waits for the file. The kept head moves only forward, and only
// while the journal still reaches it: a journal cut short or rewritten is
// not taken as the new truth, and "核对修改记录" then names it.
class JournalHeadKeeper : public QObject {
    Q_OBJECT
public:
    JournalHeadKeeper(Database& db, QString programFolder, QObject* parent = nullptr, int delayMs = 2000);

    // A change was journalled: the head is kept a moment later.
    void changed();
    // Keeps the head now (at start, and after the timer).
    void keep();
    // The database was replaced by the person (a restore): its head is the new truth.
    void restart();

private:
    Database& db_;
    QString programFolder_;
    QTimer* timer_;
};

}  // namespace kelvor
