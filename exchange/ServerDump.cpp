#include "exchange/ServerDump.h"

#include "store/Clock.h"
#include "store/DbError.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace kelvor {

QString dumpServerDatabase(const ServerLocation& server, const QString& programFolder, const Clock& clock, int timeoutMs) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (program.isEmpty())
        throw DbError(QStringLiteral("本机没有PostgreSQL的备份程序pg_dump（Debian软件包postgresql-client），无法备份服务器数据库。"),
                      DbError::Kind::Refused);
    const QDir folder(QDir(programFolder).filePath(QStringLiteral("备份数据")));
    if (!QDir().mkpath(folder.path()))
        throw DbError(QStringLiteral("无法建立备份目录：%1").arg(folder.path()), DbError::Kind::Refused);
    const QString name =
        folder.filePath(clock.now().toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral("服务器备份.dump"));
    const QString partial = name + QStringLiteral(".part");
    QFile::remove(partial);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGHOST"), server.host);
    env.insert(QStringLiteral("PGPORT"), QString::number(server.port));
    env.insert(QStringLiteral("PGDATABASE"), server.name);
    env.insert(QStringLiteral("PGUSER"), server.user);
    env.insert(QStringLiteral("PGPASSWORD"), server.password);
    env.insert(QStringLiteral("PGSSLMODE"), server.sslMode.isEmpty() ? QStringLiteral("prefer") : server.sslMode);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    env.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
    QProcess dump;
    dump.setProcessEnvironment(env);
    dump.start(program, {QStringLiteral("-Fc"), QStringLiteral("--no-password"), QStringLiteral("-f"), partial});
    const bool finished = dump.waitForStarted(10000) && dump.waitForFinished(timeoutMs);
    if (!finished) dump.kill();
    if (!finished || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        QFile::remove(partial);
        const QString said = QString::fromUtf8(dump.readAllStandardError()).trimmed().section(u'\n', 0, 0);
        throw DbError(QStringLiteral("备份服务器数据库失败") + (said.isEmpty() ? QString() : QStringLiteral("（%1）").arg(said)) +
                          QStringLiteral("，请重试！"),
                      DbError::Kind::Refused);
    }
    if (!QFile::rename(partial, name)) {
        QFile::remove(partial);
        throw DbError(QStringLiteral("无法写入备份文件：%1").arg(name), DbError::Kind::Refused);
    }
    return name;
}

}  // namespace kelvor
