#include "kelvor/KelvorApp.h"

#include "core/Database.h"
#include "core/ScoreFile.h"
#include "links/Settings.h"
#include "kelvor/MainWindow.h"
#include "kelvor/Startup.h"
#include "kelvor/workbench/WorkbenchContext.h"

namespace kelvor {

KelvorSession::~KelvorSession() {
    window.reset();  // the window's tabs use the context and the database
    context.reset();
}

std::unique_ptr<KelvorSession> startKelvor(const QString& programFolder, const QString& temporaryFolder,
                                           const Clock& clock, int* exitCode) {
    auto session = std::make_unique<KelvorSession>();
    session->db = openWorkbenchDatabase(programFolder);
    if (!session->db) {
        *exitCode = 1;
        return nullptr;
    }
    if (!logIn(*session->db)) {
        *exitCode = 0;
        return nullptr;
    }
    session->context = std::make_unique<WorkbenchContext>(*session->db, clock, programFolder, temporaryFolder);
    const SecuritySettings security = readSecuritySettings(programFolder);
    session->context->databaseKey = security.databasePassword;
    session->context->archivePassword = security.archivePassword;
    // Further connections use the key as it stands (it can be changed on the setup tab).
    session->context->openConnection = [path = session->db->path(), context = session->context.get()] {
        return openScoreDatabase(path, context->databaseKey);
    };
    session->window = std::make_unique<MainWindow>(*session->context);
    session->window->LoadInterviewList();
    *exitCode = 0;
    return session;
}

}  // namespace kelvor
