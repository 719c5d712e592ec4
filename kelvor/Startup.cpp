#include "kelvor/Startup.h"

#include "core/Database.h"
#include "core/LoginPassword.h"
#include "core/ScoreFile.h"
#include "kelvor/LoginDialog.h"
#include "kelvor/NewDatabaseDialog.h"
#include "links/Settings.h"
#include "prompt/Prompt.h"

#include <QDir>
#include <QFileInfo>

namespace kelvor {

namespace {

bool createAfterAsking(const QString& path, const QString& key, QWidget* parent) {
    if (!Prompt::question(parent, QStringLiteral("程序目录中没有找到数据库文件“Data.mdb”。\n"
                                                 "是否新建一个空的数据库？")))
        return false;
    NewDatabaseDialog dialog(parent);
    if (Prompt::exec(&dialog) != QDialog::Accepted) return false;
    try {
        createScoreDatabase(path, key, dialog.organisation(), dialog.password());
    } catch (const DbError& e) {
        Prompt::error(parent, QStringLiteral("新建数据库时错误：") + e.message());
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Database> openWorkbenchDatabase(const QString& programFolder, QWidget* parent) {
    const QString path = QDir(programFolder).filePath(kDatabaseFileName);
    const QString key = readSecuritySettings(programFolder).databasePassword;
    if (!QFileInfo::exists(path) && !createAfterAsking(path, key, parent)) return nullptr;
    try {
        return openScoreDatabase(path, key);
    } catch (const DbError& e) {
        Prompt::error(parent, QStringLiteral("打开数据库时错误：") + e.message() + QStringLiteral("\n程序将退出。"));
        return nullptr;
    }
}

bool logIn(Database& db, QWidget* parent) {
    // Without a stored login password nobody may pass with an empty one: a new one is set first.
    try {
        if (!hasLoginPassword(db)) {
            Prompt::warning(parent, QStringLiteral("数据库中没有登录密码（可能已被删除），请先设置新的登录密码。"));
            NewDatabaseDialog dialog(parent, NewDatabaseDialog::Purpose::NewLoginPassword);
            if (Prompt::exec(&dialog) != QDialog::Accepted) return false;
            Transaction tx(db);
            storeLoginPassword(db, dialog.password());
            tx.commit();
        }
    } catch (const DbError& e) {
        Prompt::error(parent, QStringLiteral("设置登录密码时错误：") + e.message());
        return false;
    }
    LoginDialog dialog(db, parent);
    Prompt::exec(&dialog);
    return dialog.confirmed();
}

}  // namespace kelvor
