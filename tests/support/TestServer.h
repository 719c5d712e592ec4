#pragma once

#include "store/Database.h"
#include "store/ServerLocation.h"
#include "tools/TestCluster.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <optional>

namespace kelvor::test {

// A test cluster's place, from the server.conf scripts/test-server writes.
inline ServerLocation readServerConf(const QString& conf) {
    const ServerLocation location = readClusterConf(conf);
    if (!location.isSet()) qFatal("%s cannot be read", qPrintable(conf));
    return location;
}

// The throw-away PostgreSQL cluster the test command started, when this run
// of a test program is against a server (KELVOR_TEST_SERVER names the
// cluster's server.conf); nothing for a run against files.
inline std::optional<ServerLocation> testServer() {
    const QString conf = qEnvironmentVariable("KELVOR_TEST_SERVER");
    if (conf.isEmpty()) return std::nullopt;
    return readServerConf(conf);
}

// A PostgreSQL cluster of a test's own (scripts/test-server in a temporary
// folder, PostgreSQL's durable settings, so that what was committed before a
// kill is there after it), to be crashed, halted and restarted at will;
// removed at the end. `script` is the path of scripts/test-server.
class OwnCluster {
public:
    explicit OwnCluster(QString script) : script_(std::move(script)) { started_ = run(QStringLiteral("start")); }
    ~OwnCluster() { run(QStringLiteral("stop")); }
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;
    bool started() const { return started_; }
    // "crash" (as a power cut), "halt" (a fast shutdown), "restart".
    bool run(const QString& action) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVOR_SERVER_DURABLE"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("bash"), {script_, action, folder_.path()});
        return process.waitForFinished(120000) && process.exitCode() == 0;
    }
    ServerLocation location() const { return readServerConf(QDir(folder_.path()).filePath(QStringLiteral("server.conf"))); }

private:
    QString script_;
    QTemporaryDir folder_;
    bool started_ = false;
};

// A fresh, empty database of its own on the test cluster, dropped at the end.
struct ScratchServerDatabase {
    ServerLocation location;
    explicit ScratchServerDatabase(const ServerLocation& cluster) : location(cluster) {
        location.name = QStringLiteral("kt_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        Database admin(cluster);
        admin.exec(QStringLiteral("create database ") + location.name);
    }
    ~ScratchServerDatabase() {
        try {
            Database admin([this] {
                ServerLocation cluster = location;
                cluster.name = QStringLiteral("postgres");
                return cluster;
            }());
            admin.exec(QStringLiteral("drop database if exists ") + location.name + QStringLiteral(" with (force)"));
        } catch (const DbError&) {
            // The cluster goes at the end of the run anyway.
        }
    }
};

}  // namespace kelvor::test

namespace kelvor::test {

// The score database's tables by name, on either engine.
inline QStringList tableNames(Database& db) {
    Statement tables = db.prepare(
        db.isServer() ? QStringLiteral("select table_name::text from information_schema.tables "
                                       "where table_schema=current_schema() order by 1")
                      : QStringLiteral("select name from sqlite_master where type='table' and name not like 'sqlite%' "
                                       "order by name"));
    QStringList names;
    while (tables.next()) names << tables.text(0);
    return names;
}

// Makes every insert into `table` fail with `message` once the candidate
// has a row there already: a failure in the middle of an operation.
inline void injectFailureOnSecondRow(Database& db, const QString& table, const QString& message) {
    if (!db.isServer()) {
        db.exec(QStringLiteral("create trigger injected before insert on %1 "
                               "when (select count(*) from %1 where 考生序号=new.考生序号) >= 1 "
                               "begin select raise(abort, '%2'); end")
                    .arg(table, message));
        return;
    }
    db.exec(QStringLiteral("create function injected() returns trigger language plpgsql as $$ begin "
                           "if (select count(*) from %1 where 考生序号=new.考生序号) >= 1 then "
                           "raise exception '%2'; end if; return new; end $$")
                .arg(table, message));
    db.exec(QStringLiteral("create trigger injected before insert on %1 for each row execute function injected()").arg(table));
}

}  // namespace kelvor::test

namespace kelvor::test {

// One column of a query's rows, as numbers or text, joined by blanks.
inline QString joinedValues(Database& db, const QString& sql, std::initializer_list<QVariant> values) {
    Statement st = db.prepare(sql);
    st.bind(values);
    QStringList out;
    while (st.next()) out << st.value(0).toString();
    return out.join(QLatin1Char(' '));
}

}  // namespace kelvor::test
