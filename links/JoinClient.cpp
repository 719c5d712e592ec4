/*
 * Carries one join over TCP, from the first message to the files in their final place. read() cuts
 * the stream into frames and hands each to take(), which tells the stages apart by keys_.agreed()
 * and current_: the unsealed key, then under the session key the file list, the pieces and the
 * closing message. Pieces gather in a staging folder until place() moves them. Success and fail()
 * both set over_, which is not reset, so an object serves one join.
 */
#include "links/JoinClient.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace kelvor {

namespace {

const QString kStaging = QStringLiteral(".加入中");

QString staged(const QString& folder, const QString& name) { return QDir(folder).filePath(kStaging + QLatin1Char('/') + name); }

}  // namespace

JoinClient::JoinClient(QString kind, QString name, QString folder, QStringList accepted, QObject* parent)
    : QObject(parent), kind_(std::move(kind)), name_(std::move(name)), folder_(std::move(folder)),
      accepted_(std::move(accepted)), socket_(new QTcpSocket(this)) {
    connect(socket_, &QTcpSocket::readyRead, this, &JoinClient::read);
    // The hello goes unsealed because no session key exists yet; base64 lets the raw public key
    // travel as JSON text.
    connect(socket_, &QTcpSocket::connected, this, [this] {
        socket_->write(joinFrame(joinJson({{QStringLiteral("t"), QStringLiteral("join")},
                                           {QStringLiteral("kind"), kind_},
                                           {QStringLiteral("name"), name_},
                                           {QStringLiteral("key"), QString::fromLatin1(keys_.publicKey().toBase64())}})));
    });
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        read();  // what Kelvor said last (a refusal) before it closed
        fail(QStringLiteral("与Kelvor的连接断开了，没有加入。"));
    });
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // When the peer closes, its last bytes may still wait in the socket. They are read first,
        // so a refusal among them gives its own reason; the fail() that follows then does nothing,
        // because over_ is set.
        if (e == QAbstractSocket::RemoteHostClosedError) {
            read();
            fail(QStringLiteral("与Kelvor的连接断开了，没有加入。"));
        } else {
            fail(QStringLiteral("无法连接Kelvor（") + kelvor_.toString() + QStringLiteral("）。"));
        }
    });
}

JoinClient::~JoinClient() {
    if (!over_) QDir(QDir(folder_).filePath(kStaging)).removeRecursively();
}

void JoinClient::start(const QHostAddress& kelvor, quint16 port) {
    kelvor_ = kelvor;
    socket_->connectToHost(kelvor, port);
}

// One arrival may hold several frames or only part of one, so the loop goes on until next() has
// nothing to give or the join ends.
void JoinClient::read() {
    reader_.append(socket_->readAll());
    while (!over_) {
        const std::optional<QByteArray> message = reader_.next();
        if (reader_.failed()) return fail(QStringLiteral("Kelvor发来的内容不对，没有加入。"));
        if (!message) return;
        if (!take(*message)) return;
    }
}

bool JoinClient::take(const QByteArray& message) {
    if (!keys_.agreed()) {
        const QJsonObject o = QJsonDocument::fromJson(message).object();
        if (o.value(QStringLiteral("t")).toString() != QStringLiteral("key") ||
            !keys_.agree(QByteArray::fromBase64(o.value(QStringLiteral("key")).toString().toLatin1()))) {
            fail(QStringLiteral("对方不是Kelvor，没有加入。"));
            return false;
        }
        // The small bound served for the key message. A sealed piece is kJoinPiece bytes plus a
        // 16-byte tag, which needs this larger one.
        reader_.setBound(kJoinPiece + 64);
        Q_EMIT codeShown(keys_.code());
        return true;
    }
    const std::optional<QByteArray> plain = keys_.open(message);
    if (!plain) {
        // Kelvor's refusal comes unsealed (the code was never confirmed).
        const QJsonObject o = QJsonDocument::fromJson(message).object();
        if (o.value(QStringLiteral("t")).toString() == QStringLiteral("refused"))
            fail(o.value(QStringLiteral("why")).toString().left(200));
        else
            fail(QStringLiteral("Kelvor发来的内容无法核对，没有加入。"));
        return false;
    }
    if (current_ < 0) {  // the list of files
        const QJsonObject o = QJsonDocument::fromJson(*plain).object();
        if (o.value(QStringLiteral("t")).toString() != QStringLiteral("accept")) {
            fail(QStringLiteral("Kelvor发来的内容不对，没有加入。"));
            return false;
        }
        for (const QJsonValue& v : o.value(QStringLiteral("files")).toArray()) {
            const QString name = v.toObject().value(QStringLiteral("name")).toString();
            // A missing or non-numeric size becomes -1 and is turned away by the same test as a
            // negative one.
            const double size = v.toObject().value(QStringLiteral("size")).toDouble(-1);
            if (!accepted_.contains(name) || size < 0 || size > double(kJoinLargestFile)) {
                fail(QStringLiteral("Kelvor要写入的文件不对（") + name.left(40) + QStringLiteral("），没有加入。"));
                return false;
            }
            files_ << Incoming{name, qint64(size)};
        }
        // Pieces left by an earlier join are cleared before this one stages its own.
        QDir(QDir(folder_).filePath(kStaging)).removeRecursively();
        if (!QDir(folder_).mkpath(kStaging)) {
            fail(QStringLiteral("无法在本程序的文件夹中写入文件，没有加入。"));
            return false;
        }
        current_ = 0;
        received_ = 0;
        return true;
    }
    if (current_ < files_.size()) {
        const Incoming& f = files_[current_];
        if (!out_) {
            out_ = std::make_unique<QFile>(staged(folder_, f.name));
            if (!out_->open(QIODevice::WriteOnly)) {
                fail(QStringLiteral("无法在本程序的文件夹中写入文件，没有加入。"));
                return false;
            }
        }
        // The total is checked before writing: for a size of 10, pieces of 6 and 6 make 12, and
        // the second ends the join unwritten.
        received_ += plain->size();
        if (received_ > f.size || out_->write(*plain) != plain->size()) {
            fail(QStringLiteral("写入文件失败（磁盘已满？），没有加入。"));
            return false;
        }
        // An empty file comes as one empty piece: 0 received equals size 0, so it is created,
        // closed and passed in a single call.
        if (received_ == f.size) {
            out_->close();
            out_.reset();
            ++current_;
            received_ = 0;
        }
        return true;
    }
    if (QJsonDocument::fromJson(*plain).object().value(QStringLiteral("t")).toString() != QStringLiteral("done")) {
        fail(QStringLiteral("Kelvor发来的内容不对，没有加入。"));
        return false;
    }
    if (!place()) {
        fail(QStringLiteral("无法把收到的文件放入本程序的文件夹，没有加入。"));
        return false;
    }
    over_ = true;
    QStringList names;
    for (const Incoming& f : files_) names << f.name;
    // The handlers go before the connection closes, or the disconnected signal would be handled as
    // part of a join already finished.
    socket_->disconnect(this);
    socket_->disconnectFromHost();
    Q_EMIT joined(names);
    return false;
}

bool JoinClient::place() {
    QDir folder(folder_);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    for (const Incoming& f : files_) {
        const QString target = folder.filePath(f.name);
        // QFile::rename() does not overwrite, so an existing file has to step aside before the
        // staged one can take its name.
        if (QFileInfo::exists(target) && !QFile::rename(target, target + QStringLiteral(".加入前") + stamp)) return false;
        if (!QFile::rename(staged(folder_, f.name), target)) return false;
    }
    QDir(folder.filePath(kStaging)).removeRecursively();
    return true;
}

// The first outcome stands; later calls return at once. The open file is closed before its folder
// is deleted, and the handlers are cut before abort(), which itself can emit disconnected.
void JoinClient::fail(const QString& reason) {
    if (over_) return;
    over_ = true;
    out_.reset();
    QDir(QDir(folder_).filePath(kStaging)).removeRecursively();
    socket_->disconnect(this);
    socket_->abort();
    Q_EMIT failed(reason);
}

}  // namespace kelvor
