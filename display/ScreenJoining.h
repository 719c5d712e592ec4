#pragma once

#include "links/JoinWire.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>

class QLabel;
class QTimer;

namespace kelvor {

class JoinClient;
class JoinSearch;

// A screen started for the first time (no Tikora.ini or Show.ini yet) asks
// every Kelvor on this network to know it: it searches every few seconds,
// asks each Kelvor found, and shows each one's code on the screen ("加入Kelvor
// …的加入码：123 456"); when the scorer types it into that Kelvor, Kelvor
// writes this screen's address into its own INI file and connects there.
// The screen then notes [Join] Kelvor=<address> in its INI file and stops.
// Nothing secret is received; a screen whose INI file was copied by hand
// never searches.
class ScreenJoining : public QObject {
    Q_OBJECT
public:
    ScreenJoining(QString kind, QString folder, QString iniFileName, QLabel* shown, QObject* parent);
    ~ScreenJoining() override;

    // Where the search goes (tests: 127.0.0.1 and the beacon's port), and how often.
    void setSearch(quint16 port, QList<QHostAddress> targets, int everyMs);
    void start();
    bool joined() const { return joined_; }

Q_SIGNALS:
    void joinedKelvor(const QString& address);

private:
    void searchAgain();
    void ask(const QHostAddress& kelvor, const JoinAnswer& answer);
    void showCodes();

    QString kind_, folder_, iniFileName_;
    QLabel* shown_;
    QTimer* timer_;
    JoinSearch* search_ = nullptr;
    quint16 port_ = kJoinDiscoveryPort;
    QList<QHostAddress> targets_;
    QMap<QString, JoinClient*> asking_;  // by "address:port"
    QMap<QString, QString> names_;
    bool joined_ = false;
};

}  // namespace kelvor
