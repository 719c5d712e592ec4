// kelvor-server: sets a room's program folder up for a score database on a
// PostgreSQL server, and moves score data between a Data.mdb and the server.
//   kelvor-server configure <目录> <主机> <端口> <数据库> <用户> <SslMode>
//       writes Kelvor.ini [Database] (and the password, from the environment
//       variable KELVOR_SERVER_PASSWORD, as [Security] ServerPassword);
//   kelvor-server create <目录> <使用单位>
//       makes Kelvor's tables in the server's empty database (the login
//       password from KELVOR_LOGIN_PASSWORD);
//   kelvor-server import <目录> <Data.mdb>
//       copies a Data.mdb (opened with the folder's database password) into
//       the server's database, which must hold no interview yet;
//   kelvor-server export <目录> <Data.mdb>
//       writes the server's database into a new Data.mdb.
// Passwords never go on the command line, where other users could read them.
#include "store/Schema.h"
#include "scoring/DatabaseCopy.h"
#include "scoring/ScoreFile.h"
#include "links/IniFile.h"
#include "links/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace kelvor;

namespace {

int usage() {
    std::fprintf(stderr,
                 "用法：kelvor-server configure <目录> <主机> <端口> <数据库> <用户> <SslMode>\n"
                 "      kelvor-server create <目录> <使用单位>\n"
                 "      kelvor-server import <目录> <Data.mdb>\n"
                 "      kelvor-server export <目录> <Data.mdb>\n");
    return 2;
}

int configure(const QString& folder, const QStringList& values) {
    IniFile ini(QDir(folder).filePath(kSettingsFileName));
    const bool written =
        ini.setValues(QStringLiteral("Database"),
                      {{QStringLiteral("Server"), values[0]}, {QStringLiteral("Port"), values[1]},
                       {QStringLiteral("Name"), values[2]}, {QStringLiteral("User"), values[3]},
                       {QStringLiteral("SslMode"), values[4]}},
                      false) &&
        ini.setValue(QStringLiteral("Security"), QStringLiteral("ServerPassword"),
                     qEnvironmentVariable("KELVOR_SERVER_PASSWORD"));
    // The site's secrets that every room saving into this database must hold
    // alike: the journal's key (a room with another key cannot journal) and
    // the sheets' signing key. Made here once, kept when already there.
    const bool keyed = written && !ensureJournalKey(folder).isEmpty() && !ensureSheetSigningSeed(folder).isEmpty();
    if (!keyed) throw DbError(QStringLiteral("无法写入%1。").arg(QDir(folder).filePath(kSettingsFileName)));
    std::printf("已写入%s：数据库服务器 %s\n", qPrintable(QDir(folder).filePath(kSettingsFileName)),
                qPrintable(readServerLocation(folder).shown()));
    return 0;
}

ServerLocation serverOf(const QString& folder) {
    const ServerLocation server = readServerLocation(folder);
    if (!server.isSet())
        throw DbError(QStringLiteral("%1中没有[Database] Server，请先运行 kelvor-server configure。")
                          .arg(QDir(folder).filePath(kSettingsFileName)));
    return server;
}

int importFile(const QString& folder, const QString& file) {
    const ServerLocation server = serverOf(folder);
    auto from = openScoreDatabase(file, readSecuritySettings(folder).databasePassword);
    Database into(server);
    {
        Transaction tx(into);
        if (into.schemaVersion() == 0)
            createSchema(into);
        else if (into.scalar(QStringLiteral("select count(*) from 面试名称")).toInt() > 0)
            throw DbError(QStringLiteral("服务器上的数据库已有面试数据，没有导入（导入会覆盖它们）。"), DbError::Kind::Refused);
        tx.commit();
    }
    replaceScoreTables(into, *from);
    std::printf("已把%s导入数据库服务器 %s。\n", qPrintable(file), qPrintable(server.shown()));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) return usage();
    const QString command = args[1], folder = args[2];
    try {
        if (command == u"configure" && args.size() == 8) return configure(folder, args.mid(3));
        if (command == u"create" && args.size() == 4) {
            const QString login = qEnvironmentVariable("KELVOR_LOGIN_PASSWORD");
            if (login.isEmpty()) throw DbError(QStringLiteral("请在环境变量 KELVOR_LOGIN_PASSWORD 中给出登录密码。"));
            createScoreDatabase(serverOf(folder), args[3], login);
            std::printf("已在数据库服务器 %s 上新建Kelvor的数据表。\n", qPrintable(serverOf(folder).shown()));
            return 0;
        }
        if (command == u"import" && args.size() == 4) return importFile(folder, args[3]);
        if (command == u"export" && args.size() == 4) {
            Database from(serverOf(folder));
            writeScoreFile(from, args[3], readSecuritySettings(folder).databasePassword);
            std::printf("已把数据库服务器 %s 的数据写入%s。\n", qPrintable(serverOf(folder).shown()), qPrintable(args[3]));
            return 0;
        }
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return usage();
}
