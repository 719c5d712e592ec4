/*
 * Starts a session in two stages: startKelvor opens the database and logs in, then openWorkbench
 * takes that database over, fills the shared context from the program folder's settings and builds
 * the main window on it. A caller that has already logged in enters at openWorkbench. The context
 * points at objects the session owns, so the session must outlive anything that uses it.
 */
#include "kelvor/KelvorApp.h"

#include "store/Database.h"
#include "store/ServerChanges.h"
#include "scoring/ScoreFile.h"
#include "kelvor/MainWindow.h"
#include "kelvor/Startup.h"
#include "links/Settings.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"

namespace kelvor {

KelvorSession::~KelvorSession() {
    window.reset();  // the window's tabs use the context and the database
    // The remaining members go after this body in reverse order of declaration, changes and then
    // db, so both outlast the context that points at them.
    context.reset();
}

std::unique_ptr<KelvorSession> openWorkbench(LoggedIn in, const QString& programFolder, const QString& temporaryFolder,
                                             const Clock& clock) {
    auto session = std::make_unique<KelvorSession>();
    // Moved first because the context is built on *session->db; only db leaves `in`, so its
    // databaseKey is still readable below.
    session->db = std::move(in.db);
    session->context = std::make_unique<WorkbenchContext>(*session->db, clock, programFolder, temporaryFolder);
    // Every connection chains the journal under the site's key (made on first start).
    const QByteArray journalKey = ensureJournalKey(programFolder);
    session->db->setJournalKey(journalKey);
    session->context->sheetSigningSeed = ensureSheetSigningSeed(programFolder);
    const SecuritySettings security = readSecuritySettings(programFolder);
    session->context->databaseKey = in.databaseKey;
    session->context->archivePassword = security.archivePassword;
    session->context->room = readRoom(programFolder);
    // Further connections use the key as it stands (it can be changed on the setup tab).
    if (const ServerLocation server = readServerLocation(programFolder); server.isSet()) {
        session->context->openConnection = [server, journalKey] {
            auto db = openScoreDatabase(server);
            db->setJournalKey(journalKey);
            return db;
        };
        session->context->roomName = readRoomName(programFolder);
        session->changes = std::make_unique<ServerChanges>(server);
        session->context->serverChanges = session->changes.get();
        session->context->server = server;
    } else
        session->context->openConnection = [path = session->db->path(), context = session->context.get(),
                                             journalKey] {
            auto db = openScoreDatabase(path, context->databaseKey);
            db->setJournalKey(journalKey);
            return db;
        };
    session->window = std::make_unique<MainWindow>(*session->context);
    session->window->LoadInterviewList();
    return session;
}

std::unique_ptr<KelvorSession> startKelvor(const QString& programFolder, const QString& temporaryFolder,
                                           const Clock& clock, int* exitCode) {
    std::optional<LoggedIn> in = openDatabaseAndLogIn(programFolder, exitCode);
    // The login has already set exitCode: 1 without a database, 0 when the user quit.
    if (!in) return nullptr;
    return openWorkbench(std::move(*in), programFolder, temporaryFolder, clock);
}

}  // namespace kelvor
