#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebSocket>

namespace kelvor::test {

// A judge's page over a real WebSocket to the room's tablet server, keeping
// every message it hears.
struct TabletPage {
    QWebSocket socket;
    QList<QJsonObject> heard;

    // Opened as the page served by the room does: its Origin is the room's address.
    explicit TabletPage(quint16 port) : socket(QStringLiteral("http://127.0.0.1:%1").arg(port)) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& t) { heard << QJsonDocument::fromJson(t.toUtf8()).object(); });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    }
    bool open() {
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000);
    }
    // Sends a message and waits for the first answer to it.
    QJsonObject say(const QJsonObject& message) {
        const qsizetype before = heard.size();
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        if (!QTest::qWaitFor([&] { return heard.size() > before; }, 3000)) return {};
        return heard[before];
    }
    // Waits for a message of the type heard from the `from`-th message on
    // (and returns the newest such).
    QJsonObject waitFor(const QString& type, qsizetype from = 0) {
        QJsonObject found;
        (void)QTest::qWaitFor([&] {
            for (qsizetype i = heard.size() - 1; i >= from; --i)
                if (heard[i].value(QStringLiteral("t")).toString() == type) {
                    found = heard[i];
                    return true;
                }
            return false;
        }, 3000);
        return found;  // empty when none came
    }
};

}  // namespace kelvor::test
