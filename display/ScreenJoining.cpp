/*
 * Searches the network for Kelvor programs on a timer and asks those that answer to accept this
 * screen. Each answer leads to ask(), which runs one JoinClient per address and port and keeps it
 * in asking_ while the request is open. A failed request leaves the map, so a later round can ask
 * again; the first success stops the timer, drops the other requests and hides the codes.
 * setSearch() belongs before start(), which searches at once and not only after the first
 * interval.
 */
#include "display/ScreenJoining.h"

#include "links/IniFile.h"
#include "links/JoinClient.h"
#include "links/JoinDiscovery.h"

#include <QDir>
#include <QLabel>
#include <QSysInfo>
#include <QTimer>

namespace kelvor {

ScreenJoining::ScreenJoining(QString kind, QString folder, QString iniFileName, QLabel* shown, QObject* parent)
    : QObject(parent), kind_(std::move(kind)), folder_(std::move(folder)), iniFileName_(std::move(iniFileName)),
      shown_(shown), timer_(new QTimer(this)) {
    timer_->setInterval(5000);
    connect(timer_, &QTimer::timeout, this, &ScreenJoining::searchAgain);
}

ScreenJoining::~ScreenJoining() = default;

void ScreenJoining::setSearch(quint16 port, QList<QHostAddress> targets, int everyMs) {
    port_ = port;
    targets_ = std::move(targets);
    timer_->setInterval(everyMs);
}

void ScreenJoining::start() {
    searchAgain();
    timer_->start();
}

void ScreenJoining::searchAgain() {
    if (joined_) return;
    // A new search each round: a Kelvor whose request ended is asked again.
    delete search_;
    search_ = new JoinSearch(this);
    connect(search_, &JoinSearch::found, this, &ScreenJoining::ask);
    search_->search(port_, targets_);
}

void ScreenJoining::ask(const QHostAddress& kelvor, const JoinAnswer& answer) {
    const QString key = kelvor.toString() + QLatin1Char(':') + QString::number(answer.port);
    // A Kelvor may answer in every round. While its request is open, further answers are ignored,
    // so the running request and its code stay.
    if (joined_ || asking_.contains(key)) return;
    auto* client = new JoinClient(kind_, QSysInfo::machineHostName(), folder_, {}, this);
    // The client is stored and connected before its start(), so a signal sent during that call
    // already finds it in the map.
    asking_.insert(key, client);
    names_.insert(key, answer.name.isEmpty() ? kelvor.toString() : answer.name + QStringLiteral("（") + kelvor.toString() + QStringLiteral("）"));
    connect(client, &JoinClient::codeShown, this, &ScreenJoining::showCodes);
    connect(client, &JoinClient::failed, this, [this, key, client] {
        asking_.remove(key);
        // The client is still emitting this signal, so it must not be deleted directly.
        client->deleteLater();
        showCodes();
    });
    connect(client, &JoinClient::joined, this, [this, kelvor] {
        joined_ = true;
        timer_->stop();
        IniFile(QDir(folder_).filePath(iniFileName_)).setValues(QStringLiteral("Join"), {{QStringLiteral("Kelvor"), kelvor.toString()}}, false);
        // The client that has just joined is in this map too, so its deletion also has to wait
        // until its signal returns.
        for (JoinClient* other : std::as_const(asking_)) other->deleteLater();
        asking_.clear();
        shown_->hide();
        Q_EMIT joinedKelvor(kelvor.toString());
    });
    client->start(kelvor, answer.port);
}

void ScreenJoining::showCodes() {
    QStringList lines;
    // Requests without a code yet get no line. A code is split after its third character: 123456
    // is shown as 123 456.
    for (auto it = asking_.begin(); it != asking_.end(); ++it)
        if (!it.value()->code().isEmpty())
            lines << QStringLiteral("加入Kelvor %1 的加入码：%2 %3")
                         .arg(names_.value(it.key()), it.value()->code().left(3), it.value()->code().mid(3));
    shown_->setText(lines.join(QLatin1Char('\n')));
    shown_->setVisible(!lines.isEmpty());
}

}  // namespace kelvor
