#include "kelvor/KelvorLogin.h"

#include "store/Database.h"
#include "store/LoginPassword.h"
#include "kelvor/DatabaseOpening.h"
#include "kelvor/LoginDialog.h"
#include "kelvor/Startup.h"
#include "ui/Prompt.h"

namespace kelvor {

std::optional<LoggedIn> openDatabaseAndLogIn(const QString& programFolder, int* exitCode) {
    DatabaseOpening opening(programFolder);
    return logInWhileOpening(opening, exitCode);
}

std::optional<LoggedIn> logInWhileOpening(DatabaseOpening& opening, int* exitCode) {
    // The login window is shown while the database key is derived; its
    // buttons work once the database is open.
    LoginDialog login;
    const bool shownWhileOpening = opening.isRunning();
    if (shownWhileOpening) {
        login.show();
        opening.waitWhileEventsRun();
    }
    const bool quitWhileOpening = shownWhileOpening && !login.isVisible();
    if (!opening.opened()) login.hide();  // a message or the question to create the file comes alone
    LoggedIn in{opening.result(), QString()};
    if (!in.db) {
        *exitCode = 1;
        return std::nullopt;
    }
    *exitCode = 0;
    if (quitWhileOpening) return std::nullopt;
    bool passwordStored = false;
    try {
        passwordStored = hasLoginPassword(*in.db);
    } catch (const DbError&) {
        // told by ensureLoginPassword
    }
    if (!passwordStored) {
        login.hide();
        if (!ensureLoginPassword(*in.db)) return std::nullopt;
    }
    login.setDatabase(*in.db);
    Prompt::exec(&login);
    if (!login.confirmed()) return std::nullopt;
    in.databaseKey = opening.key();
    return in;
}

}  // namespace kelvor
