#pragma once

#include "links/JoinKeys.h"
#include "links/JoinWire.h"

#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <memory>

class QTcpSocket;

namespace kelvor {

// A room's or screen's side of joining Kelvor: says what it is, agrees the
// session key, shows the code, and once the scorer has typed that code into
// Kelvor receives the files Kelvor sends and writes them into its folder.
// Only the names in `accepted` are written (anything else ends the join);
// they are received beside the folder's files and put in place together at
// the end, so a join cut off leaves the folder as it was. A file the folder
// already has is kept as "<name>.加入前" (an older Data.mdb may still hold
// saves not yet sent).
class JoinClient : public QObject {
    Q_OBJECT
public:
    JoinClient(QString kind, QString name, QString folder, QStringList accepted, QObject* parent = nullptr);
    ~JoinClient() override;

    void start(const QHostAddress& kelvor, quint16 port);
    QString code() const { return keys_.code(); }
    QHostAddress kelvor() const { return kelvor_; }

Q_SIGNALS:
    void codeShown(const QString& code);
    void joined(const QStringList& files);
    void failed(const QString& reason);

private:
    void read();
    bool take(const QByteArray& message);
    bool place();
    void fail(const QString& reason);

    QString kind_, name_, folder_;
    QStringList accepted_;
    QTcpSocket* socket_;
    JoinFrameReader reader_{kJoinSmallMessage};
    JoinKeys keys_{JoinKeys::Side::Joiner};
    QHostAddress kelvor_;
    struct Incoming {
        QString name;
        qint64 size = 0;
    };
    QList<Incoming> files_;
    int current_ = -1;  // the file being received; -1 before the list came
    qint64 received_ = 0;
    std::unique_ptr<QFile> out_;
    bool over_ = false;
};

}  // namespace kelvor
