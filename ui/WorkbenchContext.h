#pragma once

#include "store/Clock.h"
#include "store/Interviews.h"
#include "store/Limits.h"
#include "store/ServerLocation.h"
#include "scoring/JournalChain.h"

#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

namespace kelvor {

class Database;
class ServerChanges;

// The links' ports and the countdown's tick, as the programs use them; tests
// pass port 0 and a short tick.
struct LinkSettings {
    quint16 countdownPort = 1981;
    quint16 displayPort = 1982;
    quint16 entryPort = 1983;
    int entryAdmissionMs = limits::kEntryAdmissionMs;  // a new entry connection's time to prove itself
    int tickIntervalMs = 1000;
    int reopenMs = 1000;  // a display link its peer closed is opened again after this pause
};

// What Kelvor's main window keeps for its whole run and every tab reads.
struct WorkbenchContext {
    WorkbenchContext(Database& database, const Clock& timeSource, QString folder, QString tempFolder)
        : db(database), clock(timeSource), programFolder(std::move(folder)), temporaryFolder(std::move(tempFolder)) {}

    // The chosen interview (empty values when none is chosen).
    InterviewInfo currentInterview() const {
        for (const InterviewInfo& info : interviews)
            if (info.code == currentCode) return info;
        return {};
    }

    Database& db;
    const Clock& clock;
    QString programFolder;    // ends with a separator
    QString temporaryFolder;  // ends with a separator
    QString currentCode;      // 面试代号 of the chosen interview; empty when none
    QVector<InterviewInfo> interviews;  // in the interview chooser's order
    // "选择面试" mode: an interview exists and is chosen. Only then can the
    // roster, score-entry, results and exchange tabs be entered.
    bool chooseMode = false;
    LinkSettings links{};
    // Opens a further connection to the same database (the remote entry
    // tally uses one per received candidate).
    std::function<std::unique_ptr<Database>()> openConnection;
    // The database key and the archive password from Kelvor.ini; kept in
    // memory only, never shown or logged.
    QString databaseKey;
    QString archivePassword = QStringLiteral("R2041kwp5173Mqd");
    // Who this program is in the journal: "本机" on its own file; on a
    // database server, which many rooms share, the room's name.
    QString roomName = QStringLiteral("本机");
    // This room as a candidate's room (考场): [Database] Room or the
    // computer's name. Saves on a server record it for candidates without one.
    QString room;
    // On a database server: the announcements of changed results rows
    // (another room's saves), for the grids that show them live.
    ServerChanges* serverChanges = nullptr;
    // Where that server is (empty for the program folder's Data.mdb): its own
    // backups (pg_dump) connect with it.
    ServerLocation server;
    // Reads the journal head an exchange archive or backup carries (set where
    // the archives are known; "核对修改记录" offers it then).
    std::function<std::optional<JournalHead>(const QString& archive)> readArchiveHead;
    // The seed of the site's sheet-signing key (empty: sheets print unsigned).
    QByteArray sheetSigningSeed;
};

}  // namespace kelvor
