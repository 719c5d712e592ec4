#include "store/Database.h"
#include "scoring/JournalCheck.h"
#include "scoring/Publication.h"
#include "scoring/Ranking.h"
#include "scoring/SecondAveraging.h"
#include "kelvor/MainWindow.h"
#include "entry/EntryServer.h"
#include "ui/WorkbenchContext.h"
#include "links/LinkClient.h"
#include "links/Gbk.h"
#include "links/IniFile.h"
#include "links/PeerIni.h"
#include "links/Settings.h"
#include "links/SignedMessage.h"
#include "ui/Prompt.h"
#include "support/InterviewFixture.h"
#include "support/PeerServer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>

using namespace kelvor;
using kelvor::test::InterviewFixture;
using kelvor::test::kTestKey;

// Kelvor's entry server with an entry client's messages over a real socket.
class TestEntryServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void savedCandidateIsTalliedAndConfirmed();
    void messageThatDoesNotFitIsRefusedAndLogged();
    void takenPortUnticksTheSwitch();
    void hostileBytesNeverStopTheServer_data();
    void hostileBytesNeverStopTheServer();
    void clientLeavingWhileRefusedIsHarmless();
    void onlyPairedRoomsWriteMarks_data();
    void onlyPairedRoomsWriteMarks();
    void replayedMessageChangesNothing();
    void confirmationsRideWithTheNextSave();
    void capturedSaveCannotBeReplayed();
    void oldClientsOnlyWhenAllowed();
    void connectionsEarnTheirPlace();
    void signedTextsArriveWhole_data();
    void signedTextsArriveWhole();
    void oldClientsTextsEndOnlyWhenQuiet();
    void batchRanksAsIfOneByOne();
    void batchBalancesOnceAsIfOneByOne();
    void refusedSaveLeavesTheRestOfItsBatch();

private:
    QStringList log() {
        QStringList lines;
        auto* list = window_->findChild<QListWidget*>(QStringLiteral("remoteLog"));
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        return lines;
    }
    QByteArray key() const { return readSecuritySettings(f_->folder()).pairingKey.toLatin1(); }
    // Asks for the connection's nonce as a paired room does when it connects.
    QByteArray greet(LinkClient& client) {
        QSignalSpy replies(&client, &LinkClient::receivedBytes);
        client.sendBytes(signMessage(QByteArray(kHelloTag), newMessageId(), key()));
        if (!QTest::qWaitFor([&] { return !replies.isEmpty(); }, 3000)) return {};
        const OpenedMessage greeting = openMessage(replies.first().at(0).toByteArray(), key());
        return greeting.signature == Signature::Valid ? greeting.text.mid(5) : QByteArray();
    }
    QByteArray sign(const QString& text, const QString& id = newMessageId()) const {
        return signMessage(toGbk(text), id, key(), nonce_);
    }
    QByteArray signFor(const QByteArray& nonce, const QString& text) const {
        return signMessage(toGbk(text), newMessageId(), key(), nonce);
    }
    // Sends bytes and waits for the reply: its text, or empty when none came.
    QString exchangeBytes(const QByteArray& bytes, Signature expected = Signature::Valid) {
        const int before = int(replies_->count());
        client_->sendBytes(bytes);
        if (!QTest::qWaitFor([&] { return replies_->count() > before; }, 3000)) return QString();
        const OpenedMessage reply = openMessage(replies_->last().at(0).toByteArray(), key());
        if (reply.signature != expected) return QStringLiteral("wrong signature");
        return fromGbk(reply.text);
    }
    QString exchange(const QString& text, const QString& id = newMessageId()) { return exchangeBytes(sign(text, id)); }
    // Bytes from a room that never greeted: a connection of its own, not yet proven.
    QString exchangeUnpaired(const QByteArray& bytes) {
        LinkClient stranger(window_->entryServer()->port());
        QSignalSpy answers(&stranger, &LinkClient::receivedBytes);
        stranger.open(QStringLiteral("127.0.0.1"));
        if (!QTest::qWaitFor([&] { return stranger.isConnected(); }, 3000)) return QStringLiteral("not connected");
        stranger.sendBytes(bytes);
        if (!QTest::qWaitFor([&] { return !answers.isEmpty(); }, 4000)) return QString();
        return fromGbk(openMessage(answers.first().at(0).toByteArray(), key()).text);
    }
    QString entry(int candidate, const QString& marks) const {
        return QStringLiteral("start") + f_->code + QStringLiteral(":") + records_[candidate] + QStringLiteral(":") + marks;
    }
    int markedRows() { return f_->db->scalar(QStringLiteral("select count(*) from 考官打分 where 面试总分>0")).toInt(); }

    std::unique_ptr<InterviewFixture> f_;
    QStringList records_;
    std::unique_ptr<WorkbenchContext> context_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LinkClient> client_;
    std::unique_ptr<QSignalSpy> replies_;
    QByteArray nonce_;  // client_'s connection's
};

void TestEntryServer::init() {
    Prompt::startScript();
    f_ = std::make_unique<InterviewFixture>(QVector<int>{40, 60}, 3);
    records_ = f_->candidates(QStringLiteral("综合岗"), 2);
    context_ = std::make_unique<WorkbenchContext>(*f_->db, f_->clock, f_->folder(), QDir::tempPath());
    context_->links.entryPort = 0;
    context_->links.entryAdmissionMs = 1000;
    context_->openConnection = [fixture = f_.get()] { return fixture->reopen(); };
    window_ = std::make_unique<MainWindow>(*context_);
    window_->LoadInterviewList();
    window_->show();
    window_->findChild<QCheckBox*>(QStringLiteral("entryServerSwitch"))->click();
    QVERIFY(window_->entryServer()->isListening());
    QVERIFY(Prompt::shownTexts().first().contains(QStringLiteral("“Input.ini”文件和“Data.mdb”文件")));
    QVERIFY(QFile::exists(QDir(f_->folder()).filePath(kInputIni)));
    QCOMPARE(window_->findChild<QGroupBox*>(QStringLiteral("remoteLogBox"))->height(), 120);
    Prompt::clearShown();

    client_ = std::make_unique<LinkClient>(window_->entryServer()->port());
    replies_ = std::make_unique<QSignalSpy>(client_.get(), &LinkClient::receivedBytes);
    client_->open(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(client_->isConnected());
    nonce_ = greet(*client_);
    QCOMPARE(nonce_.size(), 32);
    replies_->clear();
}

void TestEntryServer::cleanup() {
    replies_.reset();
    client_.reset();
    window_.reset();
    context_.reset();
    f_.reset();
    QCOMPARE(Prompt::unexpected(), QStringList());
    Prompt::stopScript();
}

void TestEntryServer::savedCandidateIsTalliedAndConfirmed() {
    QCOMPARE(exchange(entry(1, QStringLiteral("0:0:0;8:7:9;9:8:0"))), QStringLiteral("defen76:83"));
    QCOMPARE(f_->result(records_[1], QStringLiteral("最后得分")).toDouble(), 76.0);

    const QString body = QStringLiteral("名称：测试面试；科目：综合岗；序号：2");
    QCOMPARE(exchange(QStringLiteral("bsure") + body), QStringLiteral("bover09:30:00"));
    client_->sendBytes(sign(QStringLiteral("print") + body));
    QTRY_COMPARE(log().size(), 2);
    QCOMPARE(log(), (QStringList{QStringLiteral("打印成功：09:30:00　127.0.0.1 （") + body + QStringLiteral("）"),
                                 QStringLiteral("保存成功：09:30:00　127.0.0.1 （") + body + QStringLiteral("）")}));
    QVERIFY(Prompt::shown().isEmpty());

    // Switching the server off and on keeps the log.
    auto* box = window_->findChild<QCheckBox*>(QStringLiteral("entryServerSwitch"));
    box->click();
    QCOMPARE(window_->findChild<QGroupBox*>(QStringLiteral("remoteLogBox"))->height(), 0);
    box->click();
    QCOMPARE(log().size(), 2);
    Prompt::clearShown();
}

void TestEntryServer::messageThatDoesNotFitIsRefusedAndLogged() {
    // Two groups for an interview with two structure items: one is missing.
    const QString reply = exchange(entry(0, QStringLiteral("0:0:0;8:7:9")));
    QVERIFY(reply.startsWith(QStringLiteral("error保存时错误：收到的成绩与本机面试不符")));
    QCOMPARE(markedRows(), 0);
    QCOMPARE(log().size(), 1);
    QVERIFY(log().first().startsWith(QStringLiteral("保存失败：09:30:00　127.0.0.1 （保存时错误：收到的成绩与本机面试不符")));
    QVERIFY(Prompt::shown().isEmpty());  // nothing waits on a person
    client_->sendBytes(sign(QStringLiteral("hello world")));
    QTest::qWait(30);
    QCOMPARE(replies_->count(), 1);
}

void TestEntryServer::takenPortUnticksTheSwitch() {
    test::PeerServer squatter;
    WorkbenchContext context(*f_->db, f_->clock, f_->folder(), QDir::tempPath());
    context.links.entryPort = squatter.port();
    MainWindow second(context);
    auto* box = second.findChild<QCheckBox*>(QStringLiteral("entryServerSwitch"));
    box->click();
    QCOMPARE(Prompt::shownTexts(), QStringList{QStringLiteral("无法启动服务器程序，请重试？")});
    QVERIFY(!box->isChecked());
    Prompt::clearShown();
}

void TestEntryServer::hostileBytesNeverStopTheServer_data() {
    // "$" stands for the interview code and the first candidate's record number.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("signedByRoom");
    QTest::addColumn<QString>("reply");
    const QString nul(1, QChar(0));
    QTest::newRow("NUL inside a mark") << QStringLiteral("start$:8") + nul + QStringLiteral("5:0:0;8:7:9;9:8:7") << true
                                       << QStringLiteral("error保存时错误：收到的成绩与本机面试不符");
    QTest::newRow("NUL and controls, unsigned")
        << nul + QStringLiteral("start") + QChar(1) + nul + QChar(2) + QStringLiteral(":") + nul << false
        << QStringLiteral("error");
    QTest::newRow("control bytes only") << QString(QChar(1)) + QChar(2) + QChar(7) + QChar(31) + nul << false << QString();
    QTest::newRow("1e308 marks") << QStringLiteral("start$:0:0:0;1e308:7:9;9:8:7") << true
                                 << QStringLiteral("error保存时错误：收到的第2组成绩中第1位评委的分数“1e308”不在0到100之间。");
    QTest::newRow("negative mark") << QStringLiteral("start$:0:0:0;-5:7:9;9:8:7") << true
                                   << QStringLiteral("error保存时错误：收到的第2组成绩中第1位评委的分数“-5”不在0到100之间。");
    QTest::newRow("hexadecimal mark") << QStringLiteral("start$:0:0:0;0x50:7:9;9:8:7") << true
                                      << QStringLiteral("error保存时错误：收到的第2组成绩中第1位评委的分数“0x50”不在0到100之间。");
    QTest::newRow("decimal comma") << QStringLiteral("start$:0:0:0;8:7:9;85,5:8:7") << true
                                   << QStringLiteral("error保存时错误：收到的第3组成绩中第1位评委的分数“85,5”不在0到100之间。");
    QTest::newRow("a million fields") << QStringLiteral("start$") + QStringLiteral(":0").repeated(1000000) << true
                                      << QString();
    QTest::newRow("1 MB without an end") << QStringLiteral("start") + QString(1 << 20, QLatin1Char('9')) << false
                                         << QString();
}

// Whatever a client sends, nothing is stored from it, the server answers it
// or closes its connection, and it goes on serving the next client.
void TestEntryServer::hostileBytesNeverStopTheServer() {
    QFETCH(QString, text);
    QFETCH(bool, signedByRoom);
    QFETCH(QString, reply);
    text.replace(QStringLiteral("$"), f_->code + QStringLiteral(":") + records_[0]);
    const int before = int(replies_->count());
    if (!signedByRoom) {
        // From outside the pairing: a connection of its own, answered when its time to prove itself runs out.
        const QString answer = exchangeUnpaired(toGbk(text));
        QVERIFY2(reply.isEmpty() ? answer.isEmpty() : answer.startsWith(reply), qPrintable(answer));
    } else if (reply.isEmpty()) {
        client_->sendBytes(sign(text));
        QTest::qWait(100);
        QCOMPARE(replies_->count(), before);
    } else {
        client_->sendBytes(sign(text));
        QTRY_VERIFY(replies_->count() > before);
        const OpenedMessage answer = openMessage(replies_->last().at(0).toByteArray(), key());
        QVERIFY2(fromGbk(answer.text).startsWith(reply), qPrintable(fromGbk(answer.text)));
    }
    QCOMPARE(markedRows(), 0);
    QVERIFY(Prompt::shown().isEmpty());

    LinkClient next(window_->entryServer()->port());
    QSignalSpy answers(&next, &LinkClient::receivedBytes);
    next.open(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(next.isConnected());
    const QByteArray nonce = greet(next);
    answers.clear();
    next.sendBytes(signFor(nonce, entry(1, QStringLiteral("0:0:0;8:7:9;9:8:7"))));
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(fromGbk(openMessage(answers.first().at(0).toByteArray(), key()).text), QStringLiteral("defen78:80"));
}

void TestEntryServer::clientLeavingWhileRefusedIsHarmless() {
    for (int i = 0; i < 20; ++i) {
        LinkClient leaving(window_->entryServer()->port());
        leaving.open(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY(leaving.isConnected());
        leaving.sendBytes(sign(entry(0, QStringLiteral("1:2"))));
        leaving.close();
    }
    QTRY_COMPARE(log().size(), 20);
    QCOMPARE(exchange(entry(1, QStringLiteral("0:0:0;8:7:9;9:8:7"))), QStringLiteral("defen78:80"));
}

void TestEntryServer::onlyPairedRoomsWriteMarks_data() {
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unsigned") << QStringLiteral("unsigned") << QStringLiteral("消息没有签名");
    QTest::newRow("another key") << QStringLiteral("another key") << QStringLiteral("消息签名不符");
    QTest::newRow("marks changed on the way") << QStringLiteral("altered") << QStringLiteral("消息签名不符");
}

void TestEntryServer::onlyPairedRoomsWriteMarks() {
    QFETCH(QString, sender);
    QFETCH(QString, reason);
    const QString text = entry(0, QStringLiteral("0:0:0;8:7:9;9:8:7"));
    QByteArray bytes = sender == QStringLiteral("unsigned")      ? toGbk(text)
                       : sender == QStringLiteral("another key") ? signMessage(toGbk(text), newMessageId(), "guessed")
                                                                 : sign(text);
    bytes.replace(";8:7:9;", ";9:9:9;");
    const QString reply = exchangeUnpaired(bytes);
    QVERIFY2(reply.startsWith(QStringLiteral("error") + reason), qPrintable(reply));
    QCOMPARE(markedRows(), 0);
    // Refused once; the connection, never proven, is closed when its time runs out.
    QTRY_COMPARE(log().filter(QStringLiteral("拒绝：09:30:00　127.0.0.1 （") + reason).size(), 1);
    // Input.ini carries the key the paired rooms sign with.
    QCOMPARE(readPairingKey(f_->folder()).toLatin1(), key());
}

void TestEntryServer::replayedMessageChangesNothing() {
    const QString id = newMessageId();
    QCOMPARE(exchange(entry(0, QStringLiteral("0:0:0;8:7:9;9:8:7")), id), QStringLiteral("defen78:80"));
    // The journal names the sender, and on a shared server the room that received it.
    const QString source = f_->db->scalar(QStringLiteral("select 来源 from 修改记录 order by 序号 desc limit 1")).toString();
    QVERIFY2(source.endsWith(QStringLiteral("录分客户端 127.0.0.1")), qPrintable(source));
    if (f_->onServer()) QVERIFY2(source.startsWith(QStringLiteral("考场 ")), qPrintable(source));
    // The same message again is answered from its receipt.
    QCOMPARE(exchange(entry(0, QStringLiteral("0:0:0;8:7:9;9:8:7")), id), QStringLiteral("defen78:80"));
    QCOMPARE(log().size(), 1);
    QVERIFY(log().first().startsWith(QStringLiteral("重发已存：09:30:00　127.0.0.1 （面试代号")));
    // The same id with other marks is not a resend: refused, not answered with the old result.
    QCOMPARE(exchange(entry(0, QStringLiteral("0:0:0;1:1:1;1:1:1")), id),
             QStringLiteral("error消息编号已用于另一条内容不同的消息，本条没有保存。"));
    QCOMPARE(f_->result(records_[0], QStringLiteral("最后得分")).toDouble(), 78.0);
    QCOMPARE(log().size(), 2);
    // A confirmation sent twice is logged once and answered alike.
    const QString confirmId = newMessageId();
    const QString body = QStringLiteral("bsure名称：测试面试；科目：综合岗；序号：1");
    QCOMPARE(exchange(body, confirmId), QStringLiteral("bover09:30:00"));
    f_->clock.set(f_->clock.now().addSecs(60));
    QCOMPARE(exchange(body, confirmId), QStringLiteral("bover09:30:00"));
    QCOMPARE(log().size(), 3);
}

// A confirmation writes nothing but its receipt: it is answered at once
// without a commit of its own, and its receipt is written in the next save's
// commit, or when the server stops.
void TestEntryServer::confirmationsRideWithTheNextSave() {
    auto receiptOf = [this](const QString& id) {
        return f_->db->scalar(QStringLiteral("select 回复 from 远程录入回执 where 消息编号=?"), {id}).toString();
    };
    QCOMPARE(exchange(entry(0, QStringLiteral("0:0:0;8:7:9;9:8:7"))), QStringLiteral("defen78:80"));
    const QString first = newMessageId();
    QCOMPARE(exchange(QStringLiteral("bsure名称：测试面试；科目：综合岗；序号：1"), first), QStringLiteral("bover09:30:00"));
    QCOMPARE(receiptOf(first), QString());
    QCOMPARE(exchange(entry(1, QStringLiteral("0:0:0;6:6:6;6:6:6"))), QStringLiteral("defen60:60"));
    QCOMPARE(receiptOf(first), QStringLiteral("bover09:30:00"));

    const QString second = newMessageId();
    f_->clock.set(f_->clock.now().addSecs(60));
    QCOMPARE(exchange(QStringLiteral("bsure名称：测试面试；科目：综合岗；序号：2"), second), QStringLiteral("bover09:31:00"));
    window_->findChild<QCheckBox*>(QStringLiteral("entryServerSwitch"))->click();  // the server stops
    QCOMPARE(receiptOf(second), QStringLiteral("bover09:31:00"));
    QCOMPARE(f_->db->scalar(QStringLiteral("select count(*) from 远程录入回执")).toInt(), 4);
}

// A save captured on the wire and replayed later on another connection, even
// after Data.mdb was put back to a state without its receipt, is refused:
// it was signed with the nonce of the connection it was sent on.
void TestEntryServer::capturedSaveCannotBeReplayed() {
    const QByteArray captured = sign(entry(0, QStringLiteral("0:0:0;6:6:6;6:6:6")));
    QCOMPARE(exchangeBytes(captured), QStringLiteral("defen60:60"));
    QCOMPARE(exchange(entry(0, QStringLiteral("0:0:0;8:7:9;9:8:7"))), QStringLiteral("defen78:80"));
    // The room's file goes back to a backup without the receipts.
    f_->db->exec(QStringLiteral("delete from 远程录入回执"));
    // A new connection, greeted as a paired room's is: the captured bytes were signed for another nonce.
    LinkClient attacker(window_->entryServer()->port());
    QSignalSpy answers(&attacker, &LinkClient::receivedBytes);
    attacker.open(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(attacker.isConnected());
    const QByteArray nonce = greet(attacker);
    QVERIFY(!nonce.isEmpty() && nonce != nonce_);
    answers.clear();
    attacker.sendBytes(captured);
    QTRY_COMPARE(answers.count(), 1);
    QVERIFY(fromGbk(openMessage(answers.first().at(0).toByteArray(), key()).text).startsWith(QStringLiteral("error消息签名不符")));
    QCOMPARE(f_->result(records_[0], QStringLiteral("最后得分")).toDouble(), 78.0);
}

void TestEntryServer::oldClientsOnlyWhenAllowed() {
    window_->findChild<QCheckBox*>(QStringLiteral("entryServerSwitch"))->click();  // off
    IniFile(QDir(f_->folder()).filePath(kSettingsFileName))
        .setValue(QStringLiteral("Security"), QStringLiteral("AllowUnsignedEntryClients"), QStringLiteral("1"));
    window_->findChild<QCheckBox*>(QStringLiteral("entryServerSwitch"))->click();  // on, settings read again
    Prompt::clearShown();
    LinkClient old(window_->entryServer()->port());
    QSignalSpy answers(&old, &LinkClient::received);
    old.open(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(old.isConnected());
    old.send(entry(0, QStringLiteral("0:0:0;8:7:9;9:8:7")));
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(answers.first().at(0).toString(), QStringLiteral("defen78:80"));
    QCOMPARE(f_->result(records_[0], QStringLiteral("最后得分")).toDouble(), 78.0);
    QVERIFY(log().first().startsWith(QStringLiteral("未签名保存：09:30:00　127.0.0.1 （面试代号")));
}

// A connection earns its place: silent connections are bounded per address
// and overall (the oldest making room for a newcomer) and closed when their
// time runs out; bytes that never make a message keep no connection alive;
// a paired room is answered whatever the silent ones do.
void TestEntryServer::connectionsEarnTheirPlace() {
    EntryServerLimits limits;
    limits.admissionMs = 300;
    limits.idleMs = 1500;
    limits.maxUnproven = 3;
    limits.maxUnprovenPerAddress = 2;
    EntryServer server(f_->folder(), 0, f_->clock, context_->openConnection, nullptr, limits);
    QStringList lines;
    connect(&server, &EntryServer::logLine, this, [&lines](const QString& line) { lines << line; });
    QVERIFY(server.start());
    const auto said = [&lines](const QString& part) {
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); }));
    };
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    const auto openSilent = [&](const char* from) {
        silent.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(silent.back()->bind(QHostAddress(QString::fromLatin1(from))));
        silent.back()->connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(silent.back()->waitForConnected(3000));
    };
    // A laptop's third silent connection is refused for its address.
    for (int i = 0; i < 3; ++i) openSilent("127.0.0.2");
    QTRY_COMPARE(said(QStringLiteral("该地址尚未验证的连接超过2个")), 1);
    openSilent("127.0.0.3");
    QTRY_COMPARE(server.connectedClients(), 3);
    // The paired room is one unproven connection too many: the oldest silent one makes room.
    LinkClient room(server.port());
    QSignalSpy answers(&room, &LinkClient::receivedBytes);
    room.open(QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(said(QStringLiteral("最早的一个已断开")), 1);
    QTRY_VERIFY(room.isConnected());
    const QByteArray nonce = greet(room);
    answers.clear();
    room.sendBytes(signFor(nonce, entry(0, QStringLiteral("0:0:0;8:7:9;9:8:7"))));
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(fromGbk(openMessage(answers.first().at(0).toByteArray(), key()).text), QStringLiteral("defen78:80"));
    // The silent ones run out of time; the proven room stays.
    QTRY_COMPARE(said(QStringLiteral("秒内没有收到有效的消息")), 2);
    QVERIFY(room.isConnected());
    // One byte now and then keeps no connection alive: only whole messages count.
    for (int i = 0; i < 80 && room.isConnected(); ++i) {
        room.sendBytes("s");
        QTest::qWait(50);
    }
    QVERIFY(!room.isConnected());
    QCOMPARE(said(QStringLiteral("没有收到完整的消息")), 1);
    QTRY_COMPARE(server.connectedClients(), 0);
}

void TestEntryServer::signedTextsArriveWhole_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("pause before the signature") << QStringLiteral("pause before");
    QTest::newRow("pause inside the signature") << QStringLiteral("pause inside");
    QTest::newRow("leading blanks signed") << QStringLiteral("blanks");
    QTest::newRow("460 saves in one write") << QStringLiteral("many");
}

// However a paired room's signed texts arrive (paused before or inside the
// signature, beginning with blanks it signed, hundreds in one write beyond
// the size bound of one message), each is taken whole and stored once.
void TestEntryServer::signedTextsArriveWhole() {
    QFETCH(QString, how);
    const QByteArray whole = sign(entry(0, QStringLiteral("0:0:0;8:7:9;9:8:7")));
    const qsizetype hash = whole.lastIndexOf('#');
    if (how == QStringLiteral("pause before") || how == QStringLiteral("pause inside")) {
        const qsizetype at = how == QStringLiteral("pause before") ? hash : hash + 20;
        client_->sendBytes(whole.left(at));
        QTest::qWait(150);
        QCOMPARE(replies_->count(), 0);
        QCOMPARE(exchangeBytes(whole.mid(at)), QStringLiteral("defen78:80"));
    } else if (how == QStringLiteral("blanks")) {
        QCOMPARE(exchangeBytes(signFor(nonce_, QStringLiteral(" \r\n") + entry(0, QStringLiteral("0:0:0;8:7:9;9:8:7")))),
                 QStringLiteral("defen78:80"));
    } else {
        QByteArray joined;
        for (int i = 0; i < 460; ++i) joined += sign(entry(i % 2, QStringLiteral("0:0:0;8:7:9;9:8:7")));
        QVERIFY(joined.size() > limits::kLinkMessageBytes);
        client_->sendBytes(joined);
        QTRY_COMPARE_WITH_TIMEOUT(replies_->count(), 460, 20000);
        QCOMPARE(f_->db->scalar(QStringLiteral("select count(*) from 远程录入回执")).toInt(), 460);
    }
    QCOMPARE(f_->result(records_[0], QStringLiteral("最后得分")).toDouble(), 78.0);
    QVERIFY(log().filter(QStringLiteral("拒绝")).isEmpty());
}

// With old clients allowed, their unsigned texts end only when the line has
// been quiet for the whole interval: a text split inside its last mark
// ("…:9", then "5") is stored whole, never cut to the digit that came first.
void TestEntryServer::oldClientsTextsEndOnlyWhenQuiet() {
    IniFile(QDir(f_->folder()).filePath(kSettingsFileName))
        .setValue(QStringLiteral("Security"), QStringLiteral("AllowUnsignedEntryClients"), QStringLiteral("1"));
    EntryServerLimits limits;
    limits.quietMs = 400;
    EntryServer server(f_->folder(), 0, f_->clock, context_->openConnection, nullptr, limits);
    QVERIFY(server.start());
    LinkClient old(server.port());
    QSignalSpy answers(&old, &LinkClient::received);
    old.open(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(old.isConnected());
    old.send(entry(0, QStringLiteral("0:0:0;8:7:9;9:8:9")));
    QTest::qWait(150);
    QCOMPARE(answers.count(), 0);  // "9" may still grow
    old.send(QStringLiteral("5"));
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(f_->db->scalar(QStringLiteral("select 结构2 from 考官打分 where 考生序号=? and 评委序号=3"), {records_[0]})
                 .toDouble(),
             95.0);
    old.send(QStringLiteral("bsure名称：测试面试；科目：综合岗；序号：1"));
    QTRY_COMPARE(answers.count(), 2);
    QCOMPARE(answers.last().at(0).toString(), QStringLiteral("bover09:30:00"));
    // A text followed by the next one's tag ends at once, without the quiet interval.
    old.send(entry(1, QStringLiteral("0:0:0;8:7:9;9:8:7")) + QStringLiteral("bsure名称：测试面试；科目：综合岗；序号：2"));
    QTRY_COMPARE(answers.count(), 4);
    QCOMPARE(f_->db->scalar(QStringLiteral("select 结构2 from 考官打分 where 考生序号=? and 评委序号=3"), {records_[1]})
                 .toDouble(),
             7.0);
}

// Saves that arrive together are written in one transaction; each subject is
// ranked once, and the ranks equal a full ranking after the last save.
void TestEntryServer::batchRanksAsIfOneByOne() {
    const QStringList other = f_->candidates(QStringLiteral("财务岗"), 4, {70, 80, 90, 60});
    QByteArray joined;
    QStringList ids;
    const QStringList marks{QStringLiteral("0:0:0;8:7:9;9:8:7"), QStringLiteral("0:0:0;9:9:9;9:9:9"),
                            QStringLiteral("0:0:0;7:7:7;8:8:8"), QStringLiteral("0:0:0;9:9:9;9:9:9"),
                            QStringLiteral("0:0:0;6:6:6;6:6:6"), QStringLiteral("0:0:0;8:8:8;8:8:8")};
    for (int i = 0; i < 6; ++i) {
        const QString record = i < 2 ? records_[i] : other[i - 2];
        ids << newMessageId();
        joined += sign(QStringLiteral("start") + f_->code + QStringLiteral(":") + record + QStringLiteral(":") + marks[i],
                       ids.last());
    }
    client_->sendBytes(joined);
    QTRY_COMPARE(replies_->count(), 6);
    for (int i = 0; i < 6; ++i) {
        const OpenedMessage reply = openMessage(replies_->at(i).at(0).toByteArray(), key());
        QCOMPARE(reply.id, ids[i]);  // answered in the order sent
        QVERIFY(fromGbk(reply.text).startsWith(QStringLiteral("defen")));
    }
    const QString ranks = QStringLiteral("select 考生序号, 排名, 总排名, 结构排名, 结构总排名 from 考生得分 order by 考生序号");
    auto snapshot = [&] {
        QStringList rows;
        Statement st = f_->db->prepare(ranks);
        while (st.next())
            rows << QStringLiteral("%1 %2 %3 %4 %5").arg(st.text(0), st.text(1), st.text(2), st.text(3), st.text(4));
        return rows;
    };
    const QStringList batched = snapshot();
    Transaction tx(*f_->db);
    rerankSubject(*f_->db, f_->code, QStringLiteral("综合岗"));
    rerankSubject(*f_->db, f_->code, QStringLiteral("财务岗"));
    QCOMPARE(snapshot(), batched);
    QVERIFY(batched.join(QString()).contains(QStringLiteral(" 1 1 1 1")));
}

// A subject balanced across two rooms: saves that arrive together balance
// it once, after the last, into the results saves one by one would leave,
// journalled so that the check still finds every result where it was put.
void TestEntryServer::batchBalancesOnceAsIfOneByOne() {
    const QStringList more = f_->candidates(QStringLiteral("综合岗"), 4, {70, 80, 90, 60});
    const QStringList all = records_ + more;
    for (int i = 0; i < all.size(); ++i)
        f_->db->exec(QStringLiteral("update 评委考生 set 考场=? where 自动编号=?"),
                     {i % 2 ? QStringLiteral("二考场") : QStringLiteral("一考场"), all[i]});
    setBalancingSettings(*f_->db, f_->code, {true, 1}, {QStringLiteral("2026-12-14 09:00:00"), QStringLiteral("本机"), QStringLiteral("设置")});
    for (int i = 0; i < all.size(); ++i)  // one by one, until every candidate has a result
        QVERIFY(exchange(QStringLiteral("start") + f_->code + QStringLiteral(":") + all[i] +
                         QStringLiteral(":0:0:0;%1:7:9;9:8:%1").arg(5 + i))
                    .startsWith(QStringLiteral("defen")));
    QVERIFY(storedBalance(*f_->db, f_->code, QStringLiteral("综合岗")));
    auto balancingRows = [&] {
        return f_->db->scalar(QStringLiteral("select count(*) from 修改记录 where 操作 like '二次平均%'")).toInt();
    };
    const int rowsBefore = balancingRows();

    QByteArray joined;
    const QStringList marks{QStringLiteral("0:0:0;9:9:9;9:9:9"), QStringLiteral("0:0:0;6:6:6;6:6:6"),
                            QStringLiteral("0:0:0;8:7:9;9:8:7"), QStringLiteral("0:0:0;7:7:7;8:8:8")};
    for (int i = 0; i < marks.size(); ++i)
        joined += sign(QStringLiteral("start") + f_->code + QStringLiteral(":") + all[i + 1] + QStringLiteral(":") + marks[i]);
    replies_->clear();
    client_->sendBytes(joined);
    QTRY_COMPARE(replies_->count(), marks.size());
    QCOMPARE(balancingRows(), rowsBefore + 1);  // the batch balanced the subject once

    const QString results = QStringLiteral(
        "select 考生序号, 最后得分, 原始得分, 总成绩, 排名, 总排名 from 考生得分 order by 考生序号");
    auto stored = [&] {
        QStringList rows;
        Statement st = f_->db->prepare(results);
        while (st.next())
            rows << QStringLiteral("%1 %2 %3 %4 %5 %6").arg(st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5));
        return rows;
    };
    const QStringList batched = stored();
    const JournalCheckResult check = checkJournal(*f_->db);
    QVERIFY2(check.clean(), qPrintable(check.report()));
    {
        Transaction tx(*f_->db);  // balanced and ranked again from the raw results: nothing moves
        rankAndBalanceSubject(*f_->db, {QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("本机"), QStringLiteral("核对")},
                              f_->code, QStringLiteral("综合岗"));
        QCOMPARE(stored(), batched);
    }
}

// A save refused after its writes began (its subject was published) goes
// back alone: the saves around it in the same batch are stored, each
// journalled once, and the published candidate is as it was.
void TestEntryServer::refusedSaveLeavesTheRestOfItsBatch() {
    const QString published = f_->candidates(QStringLiteral("财务岗"), 1, {70}).first();
    QVERIFY(exchange(QStringLiteral("start") + f_->code + QStringLiteral(":") + published + QStringLiteral(":0:0:0;8:8:8;8:8:8"))
                .startsWith(QStringLiteral("defen")));
    setPublicationPin(*f_->db, kChiefExaminer, QStringLiteral("王主考"), QStringLiteral("1357"));
    setPublicationPin(*f_->db, kSupervisor, QStringLiteral("李监督"), QStringLiteral("2468"));
    publishSubject(*f_->db, f_->code, QStringLiteral("财务岗"), QStringLiteral("1357"), QStringLiteral("2468"),
                   QStringLiteral("2026-12-12 12:00:00"));
    const QVariant before = f_->db->scalar(QStringLiteral("select 最后得分 from 考生得分 where 考生序号=?"), {published});
    const int rowsBefore = f_->db->scalar(QStringLiteral("select count(*) from 修改记录")).toInt();

    QByteArray joined;
    joined += sign(entry(0, QStringLiteral("0:0:0;9:9:9;9:9:9")));
    joined += sign(QStringLiteral("start") + f_->code + QStringLiteral(":") + published + QStringLiteral(":0:0:0;5:5:5;5:5:5"));
    joined += sign(entry(1, QStringLiteral("0:0:0;7:7:7;7:7:7")));
    replies_->clear();
    client_->sendBytes(joined);
    QTRY_COMPARE(replies_->count(), 3);
    QStringList texts;
    for (const QList<QVariant>& reply : *replies_) texts << fromGbk(openMessage(reply.at(0).toByteArray(), key()).text);
    QVERIFY2(texts[0].startsWith(QStringLiteral("defen")), qPrintable(texts[0]));
    QVERIFY2(texts[1].startsWith(QStringLiteral("error")) && texts[1].contains(QStringLiteral("财务岗")), qPrintable(texts[1]));
    QVERIFY2(texts[2].startsWith(QStringLiteral("defen")), qPrintable(texts[2]));
    QCOMPARE(f_->db->scalar(QStringLiteral("select 最后得分 from 考生得分 where 考生序号=?"), {published}), before);
    QCOMPARE(f_->db->scalar(QStringLiteral("select count(*) from 修改记录")).toInt(), rowsBefore + 2);
    QCOMPARE(markedRows(), 9);  // both other candidates' three judges, and the published one's
    const JournalCheckResult check = checkJournal(*f_->db);
    QVERIFY2(check.clean(), qPrintable(check.report()));
}

QTEST_MAIN(TestEntryServer)
#include "tst_entry_server.moc"
