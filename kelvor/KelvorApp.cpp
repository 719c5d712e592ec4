#include "kelvor/KelvorApp.h"

#include "store/Database.h"
#include "store/LoginPassword.h"
#include "store/ServerChanges.h"
#include "scoring/ScoreFile.h"
#include "kelvor/DatabaseOpening.h"
#include "kelvor/LoginDialog.h"
#include "kelvor/MainWindow.h"
#include "kelvor/Startup.h"
#include "links/Settings.h"
#include "ui/Prompt.h"
#include "ui/WorkbenchContext.h"

namespace kelvor {

KelvorSession::~KelvorSession() {
    window.reset();  // the window's tabs use the context and the database
    context.reset();
}

std::unique_ptr<KelvorSession> startKelvor(const QString& programFolder, const QString& temporaryFolder,
                                           const Clock& clock, int* exitCode) {
    auto session = std::make_unique<KelvorSession>();
    // The login window is shown while the database key is derived; its
    // buttons work once the database is open.
    DatabaseOpening opening(programFolder);
    LoginDialog login;
    const bool shownWhileOpening = opening.isRunning();
    if (shownWhileOpening) {
        login.show();
        opening.waitWhileEventsRun();
    }
    const bool quitWhileOpening = shownWhileOpening && !login.isVisible();
    if (!opening.opened()) login.hide();  // a message or the question to create the file comes alone
    session->db = opening.result();
    if (!session->db) {
        *exitCode = 1;
        return nullptr;
    }
    *exitCode = 0;
    if (quitWhileOpening) return nullptr;
    bool passwordStored = false;
    try {
        passwordStored = hasLoginPassword(*session->db);
    } catch (const DbError&) {
        // told by ensureLoginPassword
    }
    if (!passwordStored) {
        login.hide();
        if (!ensureLoginPassword(*session->db)) return nullptr;
    }
    login.setDatabase(*session->db);
    Prompt::exec(&login);
    if (!login.confirmed()) return nullptr;
    session->context = std::make_unique<WorkbenchContext>(*session->db, clock, programFolder, temporaryFolder);
    // Every connection chains the journal under the site's key (made on first start).
    const QByteArray journalKey = ensureJournalKey(programFolder);
    session->db->setJournalKey(journalKey);
    session->context->sheetSigningSeed = ensureSheetSigningSeed(programFolder);
    const SecuritySettings security = readSecuritySettings(programFolder);
    session->context->databaseKey = opening.key();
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
    *exitCode = 0;
    return session;
}

}  // namespace kelvor
