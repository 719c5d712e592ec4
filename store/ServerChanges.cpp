#include "store/ServerChanges.h"

#include "store/ServerSchema.h"

#include <QSocketNotifier>
#include <QTimer>
#include <libpq-fe.h>

namespace kelvor {

ServerChanges::ServerChanges(ServerLocation location, int retryMs, QObject* parent)
    : QObject(parent), location_(std::move(location)), retry_(new QTimer(this)) {
    retry_->setInterval(retryMs);
    connect(retry_, &QTimer::timeout, this, [this] {
        if (!connectAndListen()) return;
        retry_->stop();
        Q_EMIT reconnected();
    });
    if (!connectAndListen()) retry_->start();
}

ServerChanges::~ServerChanges() { dropConnection(); }

bool ServerChanges::connectAndListen() {
    const QByteArray host = location_.host.toUtf8(), port = QByteArray::number(location_.port),
                     name = location_.name.toUtf8(), user = location_.user.toUtf8(),
                     password = location_.password.toUtf8(),
                     sslMode = location_.sslMode.isEmpty() ? QByteArray("prefer") : location_.sslMode.toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "password", "sslmode", "connect_timeout",
                          "application_name", nullptr};
    const char* values[] = {host.constData(),     port.constData(),    name.constData(), user.constData(),
                            password.constData(), sslMode.constData(), "5",              "Kelvor changes",
                            nullptr};
    conn_ = PQconnectdbParams(keys, values, 0);
    // The server's notices (its "terminating connection" among them) are not for the operator.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    PGresult* listening = PQstatus(conn_) == CONNECTION_OK
                              ? PQexec(conn_, QByteArray("listen ").append(kResultsChannel).constData())
                              : nullptr;
    const bool ok = listening && PQresultStatus(listening) == PGRES_COMMAND_OK;
    PQclear(listening);
    if (!ok) {
        dropConnection();
        return false;
    }
    PQsetnonblocking(conn_, 1);
    notifier_ = std::make_unique<QSocketNotifier>(PQsocket(conn_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ServerChanges::readAnnouncements);
    return true;
}

void ServerChanges::dropConnection() {
    notifier_.reset();
    PQfinish(conn_);
    conn_ = nullptr;
}

void ServerChanges::readAnnouncements() {
    if (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK) {
        // The server went away: try again until it is back.
        dropConnection();
        retry_->start();
        return;
    }
    while (PGnotify* note = PQnotifies(conn_)) {
        const QString payload = QString::fromUtf8(note->extra);
        PQfreemem(note);
        if (payload == u"*") {
            Q_EMIT changed(QString(), QString());
            continue;
        }
        const qsizetype bar = payload.indexOf(u'|');
        if (bar > 0) Q_EMIT changed(payload.left(bar), payload.mid(bar + 1));
    }
}

}  // namespace kelvor
