#pragma once

#include "store/ServerLocation.h"

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;
class QTimer;
typedef struct pg_conn PGconn;

namespace kelvor {

// Listens on a connection of its own for the server's announcements of
// changed results rows (another room's save, an import, an undo) and passes
// them on; the server sends them only once the change is committed. A lost
// connection is opened again every `retryMs`; as announcements made
// meanwhile are not replayed, `reconnected` then says "read everything again".
class ServerChanges : public QObject {
    Q_OBJECT
public:
    explicit ServerChanges(ServerLocation location, int retryMs = 1000, QObject* parent = nullptr);
    ~ServerChanges() override;

    bool isListening() const { return conn_ != nullptr; }

Q_SIGNALS:
    // A results row of this candidate changed; an empty record: any row may have.
    void changed(const QString& interviewCode, const QString& recordNumber);
    void reconnected();

private:
    bool connectAndListen();
    void readAnnouncements();
    void dropConnection();

    ServerLocation location_;
    PGconn* conn_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer* retry_;
};

}  // namespace kelvor
