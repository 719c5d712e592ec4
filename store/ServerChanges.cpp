/*
 * Keeps one libpq connection listening on kResultsChannel and turns what arrives there into Qt
 * signals. A socket notifier wakes readAnnouncements when the server has sent something, so
 * nothing polls while the connection holds. When opening or reading fails, the connection is
 * dropped and the retry timer calls connectAndListen until it succeeds.
 */
#include "store/ServerChanges.h"

#include "store/ServerConnection.h"
#include "store/ServerSchema.h"

#include <QSocketNotifier>
#include <QTimer>
#include "store/PgLibrary.h"

namespace kelvor {

ServerChanges::ServerChanges(ServerLocation location, int retryMs, QObject* parent)
    : QObject(parent), location_(std::move(location)), retry_(new QTimer(this)) {
    retry_->setInterval(retryMs);
    // The timer repeats, so it is stopped before the signal goes out. A first connection that
    // failed in the constructor also ends in reconnected once a retry succeeds.
    connect(retry_, &QTimer::timeout, this, [this] {
        if (!connectAndListen()) return;
        retry_->stop();
        Q_EMIT reconnected();
    });
    if (!connectAndListen()) retry_->start();
}

ServerChanges::~ServerChanges() { dropConnection(); }

bool ServerChanges::connectAndListen() {
    conn_ = connectToServer(location_, "Kelvor changes", 5);
    // The server's notices (its "terminating connection" among them) are not for the operator.
    pq().PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    PGresult* listening = pq().PQstatus(conn_) == CONNECTION_OK
                              ? pq().PQexec(conn_, QByteArray("listen ").append(kResultsChannel).constData())
                              : nullptr;
    const bool ok = listening && pq().PQresultStatus(listening) == PGRES_COMMAND_OK;
    pq().PQclear(listening);
    if (!ok) {
        dropConnection();
        return false;
    }
    pq().PQsetnonblocking(conn_, 1);
    notifier_ = std::make_unique<QSocketNotifier>(pq().PQsocket(conn_), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ServerChanges::readAnnouncements);
    return true;
}

void ServerChanges::dropConnection() {
    // The notifier watches the connection's socket, so it goes before PQfinish closes that socket.
    notifier_.reset();
    pq().PQfinish(conn_);
    conn_ = nullptr;
}

void ServerChanges::readAnnouncements() {
    if (!pq().PQconsumeInput(conn_) || pq().PQstatus(conn_) != CONNECTION_OK) {
        // The server went away: try again until it is back.
        dropConnection();
        retry_->start();
        return;
    }
    while (PGnotify* note = pq().PQnotifies(conn_)) {
        const QString payload = QString::fromUtf8(note->extra);
        pq().PQfreemem(note);
        if (payload == u"*") {
            Q_EMIT changed(QString(), QString());
            continue;
        }
        // "A12|7" gives bar 3 and emits "A12" and "7"; a payload with no bar, or with nothing
        // before it, is passed over.
        const qsizetype bar = payload.indexOf(u'|');
        if (bar > 0) Q_EMIT changed(payload.left(bar), payload.mid(bar + 1));
    }
}

}  // namespace kelvor
