#pragma once

#include "store/ServerLocation.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

class QWidget;

namespace kelvor {

class Database;

// Opens the program folder's Data.mdb (or, with Kelvor.ini [Database]
// Server set, the database on that server) on a thread of its own, started
// at once: deriving the key from the database password, or connecting, takes
// longer than building the login window, so the window is shown meanwhile.
// A missing file is not opened here; result() asks to create it, and to
// create the tables of a server database that has none.
class DatabaseOpening : public QObject {
    Q_OBJECT
public:
    explicit DatabaseOpening(QString programFolder, QObject* parent = nullptr);
    ~DatabaseOpening() override;

    // True while the database is being opened.
    bool isRunning() const;
    // True once the database was opened without an error.
    bool opened() const;
    // Runs the event loop (windows shown stay painted and take typing) until
    // the opening is over.
    void waitWhileEventsRun();
    // Waits for the opening, then behaves as opening at start-up always has:
    // a missing file is created only after asking; every failure is told in
    // Chinese through the prompt door and gives an empty result.
    std::unique_ptr<Database> result(QWidget* parent = nullptr);
    // The key that opened the file (after result()): Kelvor.ini's, or the
    // pending one of a key change that was cut off.
    const QString& key() const { return key_; }

Q_SIGNALS:
    void finished();

private:
    QString path_;
    QString key_;
    std::thread thread_;
    std::unique_ptr<Database> db_;
    ServerLocation server_;
    std::optional<QString> error_;
    bool needsTables_ = false;  // a server database without Kelvor's tables (or none at all)
    std::atomic<bool> running_{false};
};

}  // namespace kelvor
