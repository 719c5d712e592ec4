#pragma once

#include "links/JoinWire.h"

#include <QDialog>
#include <QHostAddress>
#include <QList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kelvor {

class JoinClient;
class JoinSearch;

// "加入Kelvor": a room started without Input.ini (and not on a database
// server) finds the Kelvors on this network, or takes an address typed,
// asks the one chosen to join and shows the code; once the scorer typed it
// into Kelvor, the room's Input.ini, Kelvor.ini and Data.mdb arrive in its
// folder and the dialog closes with Accepted. "以后再说" leaves the folder
// as it is (files copied by hand keep working).
class JoinKelvorDialog : public QDialog {
    Q_OBJECT
public:
    JoinKelvorDialog(QString folder, QWidget* parent = nullptr);
    ~JoinKelvorDialog() override;

    // Where the search goes (tests: 127.0.0.1 and the beacon's port).
    void setSearch(quint16 discoveryPort, QList<QHostAddress> targets);
    void search();
    // Joins the Kelvor at `address` ("192.168.1.5" or "192.168.1.5:1985").
    void join(const QString& address);
    QString code() const;
    QListWidget* foundList() const { return found_; }

private:
    QString folder_;
    quint16 discoveryPort_ = kJoinDiscoveryPort;
    QList<QHostAddress> targets_;
    JoinSearch* search_;
    JoinClient* client_ = nullptr;
    QListWidget* found_;
    QLineEdit* address_;
    QPushButton* joinButton_;
    QLabel* code_;
    QLabel* status_;
};

}  // namespace kelvor
