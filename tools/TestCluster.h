#pragma once

#include "store/ServerLocation.h"

#include <QFile>

namespace kelvor {

// A throw-away cluster's place, from the server.conf that scripts/test-server
// writes (host, port, user, password; the database "postgres"). Used by the
// tests and the benches; an unreadable file gives an empty location.
inline ServerLocation readClusterConf(const QString& conf) {
    ServerLocation location;
    QFile file(conf);
    if (conf.isEmpty() || !file.open(QIODevice::ReadOnly)) return location;
    location.name = QStringLiteral("postgres");
    location.sslMode = QStringLiteral("disable");
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        const QString key = QString::fromUtf8(line.left(equals)), value = QString::fromUtf8(line.mid(equals + 1));
        if (key == u"host") location.host = value;
        if (key == u"port") location.port = value.toInt();
        if (key == u"user") location.user = value;
        if (key == u"password") location.password = value;
    }
    return location;
}

}  // namespace kelvor
