#include "kelvor/DatabaseOpening.h"

#include "store/Database.h"
#include "scoring/ScoreFile.h"
#include "kelvor/NewDatabaseDialog.h"
#include "setup/DatabaseKey.h"
#include "links/Settings.h"
#include "ui/Prompt.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <new>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// A server database without Kelvor's tables gets them only after asking.
bool createTablesAfterAsking(const ServerLocation& server, QWidget* parent) {
    if (!Prompt::question(parent, QStringLiteral("数据库服务器%1上的数据库还没有Kelvor的数据表。\n"
                                                 "是否在该数据库中新建Kelvor的数据表？")
                                      .arg(server.shown())))
        return false;
    NewDatabaseDialog dialog(parent);
    if (Prompt::exec(&dialog) != QDialog::Accepted) return false;
    try {
        createScoreDatabase(server, dialog.organisation(), dialog.password());
    } catch (const DbError& e) {
        Prompt::error(parent, QStringLiteral("新建数据表时错误：") + e.message());
        return false;
    }
    return true;
}

}  // namespace

DatabaseOpening::DatabaseOpening(QString programFolder, QObject* parent)
    : QObject(parent),
      path_(QDir(programFolder).filePath(kDatabaseFileName)),
      key_(readSecuritySettings(programFolder).databasePassword),
      server_(readServerLocation(programFolder)) {
    if (!server_.isSet() && !QFileInfo::exists(path_)) return;
    running_ = true;
    thread_ = std::thread([this, programFolder] {
        // The key derivation yields the processor to the first paint of the
        // login window when both want it; with a core to spare it runs at once.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
        try {
            db_ = server_.isSet() ? openScoreDatabase(server_) : openKelvorDatabase(path_, programFolder, &key_);
        } catch (const DbError& e) {
            error_ = e.message();
            needsTables_ = server_.isSet() && e.kind() == DbError::Kind::Missing;
        } catch (const std::bad_alloc&) {
            error_ = QStringLiteral("内存不足。");
        } catch (...) {
            error_ = QStringLiteral("无法读取数据库文件。");
        }
        running_ = false;
        QMetaObject::invokeMethod(this, &DatabaseOpening::finished, Qt::QueuedConnection);
    });
}

DatabaseOpening::~DatabaseOpening() {
    if (thread_.joinable()) thread_.join();
}

bool DatabaseOpening::isRunning() const { return running_; }

bool DatabaseOpening::opened() const { return !running_ && db_ != nullptr; }

void DatabaseOpening::waitWhileEventsRun() {
    if (!running_) return;
    QEventLoop loop;
    connect(this, &DatabaseOpening::finished, &loop, &QEventLoop::quit);
    if (running_) loop.exec();
}

std::unique_ptr<Database> DatabaseOpening::result(QWidget* parent) {
    const bool started = thread_.joinable();
    if (started) thread_.join();
    if (needsTables_) {
        if (!createTablesAfterAsking(server_, parent)) return nullptr;
        error_.reset();
        try {
            db_ = openScoreDatabase(server_);
        } catch (const DbError& e) {
            error_ = e.message();
        }
    }
    if (!started) {
        // No file when the opening began: it is created only after asking.
        if (!createAfterAsking(path_, key_, parent)) return nullptr;
        try {
            db_ = openScoreDatabase(path_, key_);
        } catch (const DbError& e) {
            error_ = e.message();
        }
    }
    if (error_) {
        Prompt::error(parent, QStringLiteral("打开数据库时错误：") + *error_ + QStringLiteral("\n程序将退出。"));
        return nullptr;
    }
    return std::move(db_);
}

}  // namespace kelvor
