/*
 * Takes the program from a folder to a logged-in user: the database is opened first, then logIn()
 * makes sure a login password exists before it shows the login dialog. Each step reports refusal
 * or failure through its result, so the caller can stop there.
 */
#include "kelvor/Startup.h"

#include "store/Database.h"
#include "store/LoginPassword.h"
#include "kelvor/DatabaseOpening.h"
#include "kelvor/LoginDialog.h"
#include "kelvor/NewDatabaseDialog.h"
#include "ui/Prompt.h"

namespace kelvor {

std::unique_ptr<Database> openWorkbenchDatabase(const QString& programFolder, QWidget* parent) {
    DatabaseOpening opening(programFolder);
    return opening.result(parent);
}

bool ensureLoginPassword(Database& db, QWidget* parent) {
    // Without a stored login password nobody may pass with an empty one: a new one is set first.
    try {
        if (hasLoginPassword(db)) return true;
        Prompt::warning(parent, QStringLiteral("数据库中没有登录密码（可能已被删除），请先设置新的登录密码。"));
        NewDatabaseDialog dialog(parent, NewDatabaseDialog::Purpose::NewLoginPassword);
        if (Prompt::exec(&dialog) != QDialog::Accepted) return false;
        // Opened after the dialog has closed, so no transaction waits on the user's typing.
        Transaction tx(db);
        storeLoginPassword(db, dialog.password());
        tx.commit();
        return true;
    } catch (const DbError& e) {
        Prompt::error(parent, QStringLiteral("设置登录密码时错误：") + e.message());
        return false;
    }
}

bool logIn(Database& db, QWidget* parent) {
    if (!ensureLoginPassword(db, parent)) return false;
    LoginDialog dialog(db, parent);
    // The dialog's own confirmed() decides, not the code that exec returns.
    Prompt::exec(&dialog);
    return dialog.confirmed();
}

}  // namespace kelvor
