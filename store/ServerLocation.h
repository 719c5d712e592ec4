#pragma once

#include <QString>

namespace kelvor {

// Where a score database on a PostgreSQL server is: Kelvor.ini's
// [Database] section. The password comes from the secrets' settings and is
// never logged or shown. An empty host means the embedded Data.mdb.
struct ServerLocation {
    QString host;
    int port = 5432;
    QString name;
    QString user;
    QString password;
    // libpq's sslmode: disable, prefer (libpq's default), require, verify-ca, verify-full.
    QString sslMode;

    bool isSet() const { return !host.isEmpty(); }
    // What the operator sees of it: host, port and database, never the password.
    QString shown() const { return QStringLiteral("%1:%2/%3").arg(host).arg(port).arg(name); }
};

}  // namespace kelvor
