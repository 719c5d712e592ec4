/*
 * Sends an entry client's messages to the main window's entry server over a local socket and
 * checks three results: the reply, the stored marks and the log list. init() builds a fixture
 * interview, ticks the server's check box and connects one client whose replies are collected by a
 * signal spy. The helpers build a marks message, sign it with the room's key and wait for the
 * answer; tests that need other senders, limits or timing open their own clients or server. Client
 * and server share one thread, so nothing moves between them unless a wait runs the event loop.
 */
#include "core/Database.h"
#include "core/Ranking.h"
#include "kelvor/MainWindow.h"
#include "kelvor/workbench/EntryServer.h"
#include "kelvor/workbench/WorkbenchContext.h"
#include "links/LinkClient.h"
#include "links/Gbk.h"
#include "links/IniFile.h"
#include "links/PeerIni.h"
#include "links/Settings.h"
#include "links/SignedMessage.h"
#include "prompt/Prompt.h"
#include "support/InterviewFixture.h"
#include "support/PeerServer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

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
    void oldClientsOnlyWhenAllowed();
    void connectionCaps();
    void batchRanksAsIfOneByOne();

private:
    // Reads the log as the window shows it, newest line first, so first() in the tests means the
    // latest entry.
    QStringList log() {
        QStringList lines;
        auto* list = window_->findChild<QListWidget*>(QStringLiteral("ListBox1"));
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        return lines;
    }
    // Read from the settings file on each call, so the tests sign with the key stored in the
    // server's own folder.
    QByteArray key() const { return readSecuritySettings(f_->folder()).pairingKey.toLatin1(); }
    // Each call takes a fresh message id unless one is given; passing the same id twice is how a
    // test plays a resend.
    QByteArray sign(const QString& text, const QString& id = newMessageId()) const {
        return signMessage(toGbk(text), id, key());
    }
    // Sends bytes and waits for the reply: its text, or empty when none came.
    QString exchangeBytes(const QByteArray& bytes, Signature expected = Signature::Valid) {
        // The reply is recognised by the spy's count rising above its value before sending, so
        // earlier replies don't matter. After three seconds without one the result is empty. A
        // reply whose signature state differs from the expected one comes back as "wrong
        // signature", which makes the caller's comparison fail with a readable text.
        const int before = int(replies_->count());
        client_->sendBytes(bytes);
        if (!QTest::qWaitFor([&] { return replies_->count() > before; }, 3000)) return QString();
        const OpenedMessage reply = openMessage(replies_->last().at(0).toByteArray(), key());
        if (reply.signature != expected) return QStringLiteral("wrong signature");
        return fromGbk(reply.text);
    }
    QString exchange(const QString& text, const QString& id = newMessageId()) { return exchangeBytes(sign(text, id)); }
    // Builds "start", the interview code, the candidate's record number and the marks, parted by
    // colons. Within the marks a semicolon parts the groups and a colon the examiners:
    // "0:0:0;8:7:9;9:8:7" is three groups of three.
    QString entry(int candidate, const QString& marks) const {
        return QStringLiteral("start") + f_->code + QStringLiteral(":") + records_[candidate] + QStringLiteral(":") + marks;
    }
    // Counts rows with an interview total above zero, so 0 after a refused message means that none
    // of its marks were tallied.
    int markedRows() { return f_->db->scalar(QStringLiteral("select count(*) from 考官打分 where 面试总分>0")).toInt(); }

    std::unique_ptr<InterviewFixture> f_;
    QStringList records_;
    std::unique_ptr<WorkbenchContext> context_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<LinkClient> client_;
    std::unique_ptr<QSignalSpy> replies_;
};

void TestEntryServer::init() {
    Prompt::startScript();
    f_ = std::make_unique<InterviewFixture>(QVector<int>{40, 60}, 3);
    records_ = f_->candidates(QStringLiteral("综合岗"), 2);
    context_ = std::make_unique<WorkbenchContext>(*f_->db, f_->clock, f_->folder(), QDir::tempPath());
    // Port 0 lets the system choose a free port, so runs don't collide; the real number is asked
    // from the server once it listens.
    context_->links.entryPort = 0;
    const QString path = f_->path();
    // Each call opens a connection of its own to the same database. The path is captured by value,
    // so the function does not reach back into the fixture.
    context_->openConnection = [path] { return openScoreDatabase(path, kTestKey); };
    window_ = std::make_unique<MainWindow>(*context_);
    window_->LoadInterviewList();
    window_->show();
    window_->findChild<QCheckBox*>(QStringLiteral("CheckBox3"))->click();
    QVERIFY(window_->entryServer()->isListening());
    // Ticking the box shows a notice about the files to copy. It is checked here and cleared
    // below, so that a test's own check for shown prompts starts from an empty list.
    QVERIFY(Prompt::shownTexts().first().contains(QStringLiteral("“Input.ini”文件和“Data.mdb”文件")));
    QVERIFY(QFile::exists(QDir(f_->folder()).filePath(kInputIni)));
    // The log's group box is 120 high while the server runs and 0 when it is off; a later test
    // checks the other half.
    QCOMPARE(window_->findChild<QGroupBox*>(QStringLiteral("GroupBox4"))->height(), 120);
    Prompt::clearShown();

    client_ = std::make_unique<LinkClient>(window_->entryServer()->port());
    // The spy is attached before the connection is opened, so no reply can arrive unseen.
    replies_ = std::make_unique<QSignalSpy>(client_.get(), &LinkClient::receivedBytes);
    client_->open(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(client_->isConnected());
}

// Takes things down from the outside in: the spy watches the client, the client talks to the
// window's server, the window uses the context and the context uses the fixture's database.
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
    // The last mark is not a number, yet the message is accepted and tallied. The first figure of
    // the reply is the stored 最后得分: 76 here and in the table below.
    QCOMPARE(exchange(entry(1, QStringLiteral("0:0:0;8:7:9;9:8:abc"))), QStringLiteral("defen76:83"));
    QCOMPARE(f_->result(records_[1], QStringLiteral("最后得分")).toDouble(), 76.0);

    const QString body = QStringLiteral("名称：测试面试；科目：综合岗；序号：2");
    QCOMPARE(exchange(QStringLiteral("bsure") + body), QStringLiteral("bover09:30:00"));
    // Sent without waiting for a reply, because the print notice is judged by its log line. With
    // the confirmation that makes two lines; the saving of the marks left none of its own.
    client_->sendBytes(sign(QStringLiteral("print") + body));
    QTRY_COMPARE(log().size(), 2);
    QCOMPARE(log(), (QStringList{QStringLiteral("打印成功：09:30:00　127.0.0.1 （") + body + QStringLiteral("）"),
                                 QStringLiteral("保存成功：09:30:00　127.0.0.1 （") + body + QStringLiteral("）")}));
    QVERIFY(Prompt::shown().isEmpty());

    // Switching the server off and on keeps the log.
    auto* box = window_->findChild<QCheckBox*>(QStringLiteral("CheckBox3"));
    // Off, the group box folds to height 0; on again, the two lines must still be there, so the
    // log may not be tied to one run of the server.
    box->click();
    QCOMPARE(window_->findChild<QGroupBox*>(QStringLiteral("GroupBox4"))->height(), 0);
    box->click();
    QCOMPARE(log().size(), 2);
    Prompt::clearShown();
}

void TestEntryServer::messageThatDoesNotFitIsRefusedAndLogged() {
    // Two groups for an interview with two structure items: one is missing.
    const QString reply = exchange(entry(0, QStringLiteral("0:0:0;8:7:9")));
    // The client gets the reason as its reply, and the same reason goes into the log with time and
    // address.
    QVERIFY(reply.startsWith(QStringLiteral("error保存时错误：收到的成绩与本机面试不符")));
    QCOMPARE(markedRows(), 0);
    QCOMPARE(log().size(), 1);
    QVERIFY(log().first().startsWith(QStringLiteral("保存失败：09:30:00　127.0.0.1 （保存时错误：收到的成绩与本机面试不符")));
    QVERIFY(Prompt::shown().isEmpty());  // nothing waits on a person
    // A properly signed text that is no known message gets no answer: the count stays at the one
    // reply from above.
    client_->sendBytes(sign(QStringLiteral("hello world")));
    QTest::qWait(30);
    QCOMPARE(replies_->count(), 1);
}

void TestEntryServer::takenPortUnticksTheSwitch() {
    // Holds a port open so that the second window's server cannot listen on it. The box must then
    // untick itself, or it would show a server that is not running.
    test::PeerServer squatter;
    WorkbenchContext context(*f_->db, f_->clock, f_->folder(), QDir::tempPath());
    context.links.entryPort = squatter.port();
    MainWindow second(context);
    auto* box = second.findChild<QCheckBox*>(QStringLiteral("CheckBox3"));
    box->click();
    QCOMPARE(Prompt::shownTexts(), QStringList{QStringLiteral("无法启动服务器程序，请重试？")});
    QVERIFY(!box->isChecked());
    Prompt::clearShown();
}

void TestEntryServer::hostileBytesNeverStopTheServer_data() {
    // "$" stands for the interview code and the first candidate's record number.
    QTest::addColumn<QString>("text");
    // Decides whether the room's key signs the text or it goes out bare. An empty reply column
    // means that no answer may come.
    QTest::addColumn<bool>("signedByRoom");
    QTest::addColumn<QString>("reply");
    const QString nul(1, QChar(0));
    // The first mark is an 8, a NUL and a 5. It must neither end the text at the 8 nor pass as 85.
    QTest::newRow("NUL inside a mark") << QStringLiteral("start$:8") + nul + QStringLiteral("5:0:0;8:7:9;9:8:7") << true
                                       << QStringLiteral("error保存时错误：收到的成绩与本机面试不符");
    QTest::newRow("NUL and controls, unsigned")
        << nul + QStringLiteral("start") + QChar(1) + nul + QChar(2) + QStringLiteral(":") + nul << false
        << QStringLiteral("error");
    QTest::newRow("control bytes only") << QString(QChar(1)) + QChar(2) + QChar(7) + QChar(31) + nul << false << QString();
    // 1e308 is still a finite double, so it parses as a number and only the range check from 0 to
    // 100 can stop it. The reply names the place: group 2, examiner 1.
    QTest::newRow("1e308 marks") << QStringLiteral("start$:0:0:0;1e308:7:9;9:8:7") << true
                                 << QStringLiteral("error保存时错误：收到的第2组成绩中第1位评委的分数“1e308”不在0到100之间。");
    QTest::newRow("negative mark") << QStringLiteral("start$:0:0:0;-5:7:9;9:8:7") << true
                                   << QStringLiteral("error保存时错误：收到的第2组成绩中第1位评委的分数“-5”不在0到100之间。");
    // The repeated ":0" makes two million characters, correctly signed, so here the size and not
    // the sender is what is tried.
    QTest::newRow("a million fields") << QStringLiteral("start$") + QStringLiteral(":0").repeated(1000000) << true
                                      << QString();
    // 1 << 20 is 1,048,576 digits with nothing after them to complete the message.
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
    client_->sendBytes(signedByRoom ? sign(text) : toGbk(text));
    if (reply.isEmpty()) {
        // Silence gives no signal to wait for, so a fixed time passes before the count is
        // compared.
        QTest::qWait(100);
        QCOMPARE(replies_->count(), before);
    } else {
        QTRY_VERIFY(replies_->count() > before);
        const OpenedMessage answer = openMessage(replies_->last().at(0).toByteArray(), key());
        // Only the beginning is compared, since the error texts may carry further detail after the
        // reason.
        QVERIFY2(fromGbk(answer.text).startsWith(reply), qPrintable(fromGbk(answer.text)));
    }
    QCOMPARE(markedRows(), 0);
    QVERIFY(Prompt::shown().isEmpty());

    // Uses a new client because the first one's connection may have been closed by then. A full
    // save with the normal reply proves that the server still works.
    LinkClient next(window_->entryServer()->port());
    QSignalSpy answers(&next, &LinkClient::receivedBytes);
    next.open(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(next.isConnected());
    next.sendBytes(sign(entry(1, QStringLiteral("0:0:0;8:7:9;9:8:7"))));
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(fromGbk(openMessage(answers.first().at(0).toByteArray(), key()).text), QStringLiteral("defen78:80"));
}

void TestEntryServer::clientLeavingWhileRefusedIsHarmless() {
    // Each round sends one mark group where three are needed and closes at once, so the refusal is
    // written for a client that is already going.
    for (int i = 0; i < 20; ++i) {
        LinkClient leaving(window_->entryServer()->port());
        leaving.open(QStringLiteral("127.0.0.1"));
        QTRY_VERIFY(leaving.isConnected());
        leaving.sendBytes(sign(entry(0, QStringLiteral("1:2"))));
        leaving.close();
    }
    // Twenty lines mean that every message was read and refused although its sender had left. The
    // client from init() must then still be served.
    QTRY_COMPARE(log().size(), 20);
    QCOMPARE(exchange(entry(1, QStringLiteral("0:0:0;8:7:9;9:8:7"))), QStringLiteral("defen78:80"));
}

// Three ways for a message to lack a valid signature: none at all, one made with a different key,
// and a right one whose text changed afterwards.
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
    // Applies to all three rows, but matters for the third: the replacement has the same length,
    // so only the signature can show that 8:7:9 became 9:9:9.
    bytes.replace(";8:7:9;", ";9:9:9;");
    // The refusal itself is expected unsigned, even when the message carried a signature.
    const QString reply = exchangeBytes(bytes, Signature::None);
    QVERIFY2(reply.startsWith(QStringLiteral("error") + reason), qPrintable(reply));
    QCOMPARE(markedRows(), 0);
    QTRY_COMPARE(log().size(), 1);
    QVERIFY(log().first().startsWith(QStringLiteral("拒绝：09:30:00　127.0.0.1 （") + reason));
    // Input.ini carries the key the paired rooms sign with.
    QCOMPARE(readPairingKey(f_->folder()).toLatin1(), key());
}

void TestEntryServer::replayedMessageChangesNothing() {
    const QString id = newMessageId();
    QCOMPARE(exchange(entry(0, QStringLiteral("0:0:0;8:7:9;9:8:7")), id), QStringLiteral("defen78:80"));
    // The same id again, even with other marks, is answered from its receipt.
    QCOMPARE(exchange(entry(0, QStringLiteral("0:0:0;1:1:1;1:1:1")), id), QStringLiteral("defen78:80"));
    // Still 78 from the first message; the second one's marks of 1 were not stored.
    QCOMPARE(f_->result(records_[0], QStringLiteral("最后得分")).toDouble(), 78.0);
    // The first save wrote no line, so the single entry is the resend.
    QCOMPARE(log().size(), 1);
    QVERIFY(log().first().startsWith(QStringLiteral("重发已存：09:30:00　127.0.0.1 （面试代号")));
    // A confirmation sent twice is logged once and answered alike.
    const QString confirmId = newMessageId();
    const QString body = QStringLiteral("bsure名称：测试面试；科目：综合岗；序号：1");
    QCOMPARE(exchange(body, confirmId), QStringLiteral("bover09:30:00"));
    // Moves the clock to 09:31. The second answer must still say 09:30:00, which shows that the
    // stored reply is returned and not a new one made.
    f_->clock.set(f_->clock.now().addSecs(60));
    QCOMPARE(exchange(body, confirmId), QStringLiteral("bover09:30:00"));
    // One line for the resent marks and one for the confirmation; its repeat added nothing.
    QCOMPARE(log().size(), 2);
}

void TestEntryServer::oldClientsOnlyWhenAllowed() {
    window_->findChild<QCheckBox*>(QStringLiteral("CheckBox3"))->click();  // off
    // The setting is written while the server is off, because it is read when the server is
    // switched on.
    IniFile(QDir(f_->folder()).filePath(kSettingsFileName))
        .setValue(QStringLiteral("Security"), QStringLiteral("AllowUnsignedEntryClients"), QStringLiteral("1"));
    window_->findChild<QCheckBox*>(QStringLiteral("CheckBox3"))->click();  // on, settings read again
    Prompt::clearShown();
    LinkClient old(window_->entryServer()->port());
    // This client sends plain text and gets plain text back, so the spy listens to the decoded
    // signal and no signature is opened.
    QSignalSpy answers(&old, &LinkClient::received);
    old.open(QStringLiteral("127.0.0.1"));
    QTRY_VERIFY(old.isConnected());
    old.send(entry(0, QStringLiteral("0:0:0;8:7:9;9:8:7")));
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(answers.first().at(0).toString(), QStringLiteral("defen78:80"));
    QCOMPARE(f_->result(records_[0], QStringLiteral("最后得分")).toDouble(), 78.0);
    // Unlike a signed save, an unsigned one leaves a log line of its own, so its use stays visible
    // to the operator.
    QVERIFY(log().first().startsWith(QStringLiteral("未签名保存：09:30:00　127.0.0.1 （面试代号")));
}

// Runs a server of its own beside the window's, with limits small enough to reach: two connections
// and 50 ms of silence.
void TestEntryServer::connectionCaps() {
    EntryServerLimits limits;
    limits.idleMs = 50;
    limits.maxConnections = 2;
    EntryServer server(f_->folder(), 0, f_->clock, context_->openConnection, nullptr, limits);
    QSignalSpy lines(&server, &EntryServer::logLine);
    QVERIFY(server.start());
    std::vector<std::unique_ptr<LinkClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<LinkClient>(server.port()));
        clients.back()->open(QStringLiteral("127.0.0.1"));
    }
    // "At least one", because the idle lines may follow before the first check is done; the third
    // client's refusal is still the first line.
    QTRY_VERIFY(lines.count() >= 1);
    QVERIFY(lines.first().at(0).toString().contains(QStringLiteral("同时连接的录分客户端超过2个")));
    // The two others go quiet and are closed; they reconnect at their next save.
    QTRY_COMPARE(lines.count(), 3);
    QVERIFY(lines.last().at(0).toString().contains(QStringLiteral("没有数据")));
    QTRY_COMPARE(server.connectedClients(), 0);
}

// Saves that arrive together are written in one transaction; each subject is
// ranked once, and the ranks equal a full ranking after the last save.
void TestEntryServer::batchRanksAsIfOneByOne() {
    // A second subject is needed to see that one batch ranks both. Its four candidates take the
    // last four mark sets: i = 2 goes to other[0] and i = 5 to other[3].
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
    // All six messages go out in one write, which lets the server find them together instead of
    // one after another.
    client_->sendBytes(joined);
    QTRY_COMPARE(replies_->count(), 6);
    for (int i = 0; i < 6; ++i) {
        const OpenedMessage reply = openMessage(replies_->at(i).at(0).toByteArray(), key());
        // Each reply carries the id of the message it answers, so a client with several saves
        // under way can tell them apart.
        QCOMPARE(reply.id, ids[i]);  // answered in the order sent
        QVERIFY(fromGbk(reply.text).startsWith(QStringLiteral("defen")));
    }
    const QString ranks = QStringLiteral("select 考生序号, 排名, 总排名, 结构排名, 结构总排名 from 考生得分 order by 考生序号");
    // Collects the four rank columns of every candidate as text, so that two states can be
    // compared as plain lists.
    auto snapshot = [&] {
        QStringList rows;
        Statement st = f_->db->prepare(ranks);
        while (st.next())
            rows << QStringLiteral("%1 %2 %3 %4 %5").arg(st.text(0), st.text(1), st.text(2), st.text(3), st.text(4));
        return rows;
    };
    const QStringList batched = snapshot();
    Transaction tx(*f_->db);
    // Ranks both subjects afresh from the stored scores. If the batch had ranked too early or left
    // a subject out, some rank would move here.
    rerankSubject(*f_->db, f_->code, QStringLiteral("综合岗"));
    rerankSubject(*f_->db, f_->code, QStringLiteral("财务岗"));
    QCOMPARE(snapshot(), batched);
    // Two lists without ranks would also be equal, so at least one candidate has to stand first in
    // all four columns.
    QVERIFY(batched.join(QString()).contains(QStringLiteral(" 1 1 1 1")));
}

QTEST_MAIN(TestEntryServer)
#include "tst_entry_server.moc"
