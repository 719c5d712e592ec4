/*
 * Keeps to one running copy through a named local socket: claim() first tries to reach a copy that
 * listens, and listens itself only when none answers.
 */
#include "display/SingleInstance.h"

#include <QLocalSocket>

namespace kelvor {

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            Q_EMIT activationRequested();
        }
    });
}

bool SingleInstance::claim() {
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(500)) {
        // The connection alone makes the other copy emit activationRequested(); it does not read
        // these bytes.
        probe.write("activate");
        probe.waitForBytesWritten(500);
        probe.disconnectFromServer();
        return false;
    }
    // Nobody answers: a name left behind by a crashed copy is taken over.
    QLocalServer::removeServer(name_);
    // A listen that fails gives false as well.
    return server_.listen(name_);
}

}  // namespace kelvor
