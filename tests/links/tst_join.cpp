// Rooms and screens joining Kelvor by a code: the key agreement and its
// code, the sealed messages, discovery on the LAN only, and a whole join over
// real sockets on 127.0.0.1 (a wrong code, a second Kelvor, a stranger
// between the two, a join cut off).
#include "links/JoinClient.h"
#include "links/JoinDiscovery.h"
#include "links/JoinKeys.h"
#include "links/JoinServer.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvor;

namespace {

using test::readFile;

// The names a room accepts. JoinClient gets this list, and a file outside it ends the join.
const QStringList kRoomFiles{QStringLiteral("Input.ini"), QStringLiteral("Kelvor.ini"), QStringLiteral("Data.mdb")};

// A Kelvor's join server sending a room the three files.
struct Kelvor {
    // Three full pieces and 17 bytes over, so the last piece is a short one.
    QByteArray database = QByteArray(3 * kJoinPiece + 17, 'd');  // several pieces
    // The payload is built when the server asks for it, and stays empty for kinds other than a
    // room. The lambda holds this, so a Kelvor must not be copied or moved.
    JoinServer server{[this](const JoinRequest& r) {
        JoinPayload p;
        if (r.kind == kJoinRoom)
            p.files = {{QStringLiteral("Input.ini"), "[Client]\nServerAddress=127.0.0.1\nPairingKey=ab\n"},
                       {QStringLiteral("Kelvor.ini"), "[Security]\nDatabasePassword=x\n"},
                       {QStringLiteral("Data.mdb"), database}};
        return p;
    }};
    // Port 0 lets the system choose a free port, so several servers can run at once; tests ask
    // server.port() for it.
    Kelvor() { QVERIFY(server.listen(QHostAddress::LocalHost, 0)); }
    // Client and server share one thread, so the event loop has to run for the request to arrive.
    // After five seconds without one the result is an empty request, which fails the comparisons
    // that follow.
    JoinRequest waitForRequest() {
        if (server.requests().isEmpty()) (void)QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 5000);
        return server.requests().isEmpty() ? JoinRequest{} : server.requests().last();
    }
};

}  // namespace

// Each test makes its own keys, servers and directories. Signal spies are set up before start(),
// so that an early signal is not missed.
class TestJoin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bothSidesShowTheSameCode();
    void aStrangerBetweenGetsOtherCodes();
    void sealedMessagesCannotBeChangedOrReplayed();
    void malformedKeysAreRefused();
    void discoveryAnswersOnlyThisNetwork_data();
    void discoveryAnswersOnlyThisNetwork();
    void aSearchFindsKelvor();
    void aRoomJoinsWithTheRightCode();
    void aWrongCodeEndsTheRequestAndWritesNothing();
    void aSecondKelvorHasItsOwnCode();
    void filesNotAskedForEndTheJoin();
    void aScreenJoinsWithNoFiles();
    void requestsAreBounded();
};

// Each side computes the code by itself from its own key and the other's public key. Nothing but
// public keys is exchanged, yet both codes must be equal.
void TestJoin::bothSidesShowTheSameCode() {
    JoinKeys kelvor(JoinKeys::Side::Kelvor), room(JoinKeys::Side::Joiner);
    QVERIFY(kelvor.agree(room.publicKey()));
    QVERIFY(room.agree(kelvor.publicKey()));
    QCOMPARE(kelvor.code().size(), 6);
    QCOMPARE(kelvor.code(), room.code());
    // The scorer may type the code in two groups: 123456 entered as 123 456, even with a space in
    // front, still matches.
    QVERIFY(sameJoinCode(QStringLiteral(" %1 %2").arg(room.code().left(3), room.code().mid(3)), kelvor.code()));
    // An empty entry must not pass as a match.
    QVERIFY(!sameJoinCode(QString(), kelvor.code()));
    // Sealing is tried in both directions. A message that fails to open becomes an empty array
    // here and so fails the comparison.
    const QByteArray sealed = kelvor.seal("the pairing key");
    QCOMPARE(room.open(sealed).value_or(QByteArray()), QByteArray("the pairing key"));
    QCOMPARE(kelvor.open(room.seal("done")).value_or(QByteArray()), QByteArray("done"));
}

// Someone between the room and Kelvor agrees a key with each: the code the
// room shows is not the one Kelvor computed, so the scorer's typing fails.
void TestJoin::aStrangerBetweenGetsOtherCodes() {
    JoinKeys kelvor(JoinKeys::Side::Kelvor), room(JoinKeys::Side::Joiner);
    JoinKeys strangerAsKelvor(JoinKeys::Side::Kelvor), strangerAsRoom(JoinKeys::Side::Joiner);
    // Two separate agreements: the stranger poses as Kelvor to the room, and as the room to
    // Kelvor.
    QVERIFY(room.agree(strangerAsKelvor.publicKey()) && strangerAsKelvor.agree(room.publicKey()));
    QVERIFY(kelvor.agree(strangerAsRoom.publicKey()) && strangerAsRoom.agree(kelvor.publicKey()));
    QVERIFY(room.code() != kelvor.code());
    // The keys differ along with the codes, so what Kelvor seals can't be opened by the room
    // directly.
    QVERIFY(!room.open(kelvor.seal("secret")).has_value());
}

// Messages open once each, in the order they were sealed. A refused message must not use up a
// place in that order, or one damaged message would block the good ones: first still opens after
// two refusals.
void TestJoin::sealedMessagesCannotBeChangedOrReplayed() {
    JoinKeys kelvor(JoinKeys::Side::Kelvor), room(JoinKeys::Side::Joiner);
    QVERIFY(kelvor.agree(room.publicKey()) && room.agree(kelvor.publicKey()));
    const QByteArray first = kelvor.seal("first"), second = kelvor.seal("second");
    QByteArray changed = first;
    // Flips a single bit, the smallest change possible.
    changed[2] = char(changed[2] ^ 1);
    QVERIFY(!room.open(changed).has_value());
    QVERIFY(!room.open(second).has_value());  // out of order
    QVERIFY(room.open(first).has_value());
    QVERIFY(!room.open(first).has_value());  // again
    QVERIFY(room.open(second).has_value());
    // The two directions are kept apart, so a message sent back to its sender is refused.
    QVERIFY(!kelvor.open(kelvor.seal("own")).has_value());  // a side's own message is not the other's
}

// A key must be 32 bytes long, and one byte less is refused. After a refusal the object stays
// without an agreement.
void TestJoin::malformedKeysAreRefused() {
    JoinKeys a(JoinKeys::Side::Kelvor);
    QVERIFY(!a.agree(QByteArray(31, 'x')));
    QVERIFY(!a.agree(QByteArray(32, '\0')));  // a point that gives no secret
    QVERIFY(!a.agreed());
    // Without an agreed key seal() gives nothing, so no text can go out unsealed.
    QVERIFY(a.seal("x").isEmpty());
}

// The subnets in the test below are a /24 and a /16. A sender is answered when it shares the first
// 24 or 16 bits with one of them. Loopback lies in neither and is accepted all the same.
void TestJoin::discoveryAnswersOnlyThisNetwork_data() {
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("answered");
    QTest::newRow("loopback") << "127.0.0.1" << true;
    QTest::newRow("the same /24") << "192.168.5.77" << true;
    QTest::newRow("the /16 of another interface") << "10.1.200.3" << true;
    // Differs from the /24 in the third byte, 6 instead of 5, so it lies just outside.
    QTest::newRow("another network") << "192.168.6.1" << false;
    QTest::newRow("the internet") << "8.8.8.8" << false;
    QTest::newRow("IPv6") << "fe80::1" << false;
    // A socket that serves both protocols can report an IPv4 sender in this form, so the address
    // inside is what counts.
    QTest::newRow("IPv4 inside IPv6") << "::ffff:192.168.5.9" << true;
}

void TestJoin::discoveryAnswersOnlyThisNetwork() {
    QFETCH(QString, sender);
    QFETCH(bool, answered);
    const QList<QPair<QHostAddress, int>> subnets{{QHostAddress(QStringLiteral("192.168.5.10")), 24},
                                                  {QHostAddress(QStringLiteral("10.1.0.1")), 16}};
    QCOMPARE(onLanOf(QHostAddress(sender), subnets), answered);
}

void TestJoin::aSearchFindsKelvor() {
    // The port is just announced to searchers; nothing needs to listen on it for this test.
    JoinBeacon beacon(4321, QStringLiteral("考务办公室"));
    QVERIFY(beacon.listen(0));
    JoinSearch search;
    QSignalSpy found(&search, &JoinSearch::found);
    // The question goes straight to loopback, so the test doesn't depend on the network's
    // broadcast.
    QVERIFY(search.search(beacon.port(), {QHostAddress::LocalHost}));
    QVERIFY(found.wait(3000));
    QCOMPARE(found[0][0].value<QHostAddress>(), QHostAddress(QHostAddress::LocalHost));
    const JoinAnswer answer = found[0][1].value<JoinAnswer>();
    QCOMPARE(answer.port, quint16(4321));
    QCOMPARE(answer.name, QStringLiteral("考务办公室"));
    QVERIFY(search.search(beacon.port(), {QHostAddress::LocalHost}));  // the same Kelvor is reported once
    // Leaves time for the second answer to arrive, so that the unchanged count means it was
    // dropped as a repeat.
    QTest::qWait(200);
    QCOMPARE(found.size(), 1);
    // Answers come from the network and are checked before use: port 0, a port above 65535 and an
    // overlong name are each refused.
    QVERIFY(!readJoinAnswer("KELVOR-HERE 1 0 x").has_value());
    QVERIFY(!readJoinAnswer("KELVOR-HERE 1 70000").has_value());
    QVERIFY(!readJoinAnswer(QByteArray("KELVOR-HERE 1 5 ") + QByteArray(300, 'x')).has_value());
}

void TestJoin::aRoomJoinsWithTheRightCode() {
    Kelvor k;
    QTemporaryDir room;
    {
        // Closed at the end of this block, so the old content is on disk before the join replaces
        // the file.
        QFile old(room.filePath(QStringLiteral("Data.mdb")));  // an older copy, perhaps with saves not yet sent
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older");
    }
    JoinClient client(kJoinRoom, QStringLiteral("二考场"), room.path(), kRoomFiles);
    QSignalSpy code(&client, &JoinClient::codeShown), joined(&client, &JoinClient::joined), failed(&client, &JoinClient::failed);
    QSignalSpy kelvorJoined(&k.server, &JoinServer::joined);
    client.start(QHostAddress::LocalHost, k.server.port());
    QVERIFY(code.wait(3000));
    const JoinRequest request = k.waitForRequest();
    QCOMPARE(request.kind, kJoinRoom);
    QCOMPARE(request.name, QStringLiteral("二考场"));
    // The code Kelvor holds is the one the room shows, though the request itself doesn't prove it:
    // the scorer confirms by typing it.
    QCOMPARE(request.code, code[0][0].toString());
    // An empty string from confirm() means accepted; otherwise it is the message for the scorer.
    QCOMPARE(k.server.confirm(request.id, client.code()), QString());
    QVERIFY(joined.wait(5000));
    QCOMPARE(failed.size(), 0);
    QCOMPARE(kelvorJoined.size(), 1);
    // A completed join no longer counts as an open request.
    QVERIFY(k.server.requests().isEmpty());
    QCOMPARE(readFile(room.filePath(QStringLiteral("Data.mdb"))), k.database);
    QVERIFY(readFile(room.filePath(QStringLiteral("Input.ini"))).contains("PairingKey=ab"));
    // The older database is kept under a new name beside the received one, so data not yet sent
    // isn't lost.
    const QStringList kept = QDir(room.path()).entryList({QStringLiteral("Data.mdb.加入前*")});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readFile(room.filePath(kept[0])), QByteArray("older"));
    // The working entry used during the transfer is gone once the files are in place.
    QVERIFY(!QFileInfo::exists(room.filePath(QStringLiteral(".加入中"))));
}

void TestJoin::aWrongCodeEndsTheRequestAndWritesNothing() {
    Kelvor k;
    QTemporaryDir room;
    JoinClient client(kJoinRoom, QStringLiteral("三考场"), room.path(), kRoomFiles);
    QSignalSpy code(&client, &JoinClient::codeShown), failed(&client, &JoinClient::failed);
    client.start(QHostAddress::LocalHost, k.server.port());
    QVERIFY(code.wait(3000));
    const JoinRequest request = k.waitForRequest();
    QString wrong = client.code();
    // Changes the last digit to one it certainly is not, so the code is wrong whatever was drawn.
    wrong[5] = wrong[5] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    QVERIFY(k.server.confirm(request.id, wrong).startsWith(QStringLiteral("加入码不符")));
    // The room learns of the refusal too, instead of waiting for a confirmation that can't come.
    QVERIFY(failed.wait(3000));
    QVERIFY2(failed[0][0].toString().contains(QStringLiteral("加入码不符")), qPrintable(failed[0][0].toString()));
    // The same request cannot be tried again with the right code.
    QVERIFY(k.server.confirm(request.id, client.code()).contains(QStringLiteral("已经结束")));
    // Hidden entries are listed as well, since the working entry begins with a dot and would
    // otherwise be missed.
    QVERIFY(QDir(room.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// A second Kelvor on the LAN: the room asked both; each computed its own
// code, and the one the scorer confirms on the other Kelvor does not match.
void TestJoin::aSecondKelvorHasItsOwnCode() {
    Kelvor first, second;
    QTemporaryDir a, b;
    JoinClient toFirst(kJoinRoom, QStringLiteral("一考场"), a.path(), kRoomFiles);
    JoinClient toSecond(kJoinRoom, QStringLiteral("一考场"), b.path(), kRoomFiles);
    QSignalSpy c1(&toFirst, &JoinClient::codeShown), c2(&toSecond, &JoinClient::codeShown);
    toFirst.start(QHostAddress::LocalHost, first.server.port());
    toSecond.start(QHostAddress::LocalHost, second.server.port());
    // wait() returns true just for a signal that arrives while it waits, so the count is checked
    // too. The second code may well arrive during the first wait, which is why the next line looks
    // at the count first.
    QVERIFY(c1.wait(3000) || c1.size() == 1);
    QVERIFY(c2.size() == 1 || c2.wait(3000));
    const JoinRequest onFirst = first.waitForRequest(), onSecond = second.waitForRequest();
    QVERIFY(onFirst.code != onSecond.code || toFirst.code() != toSecond.code());
    QCOMPARE(onSecond.code, toSecond.code());
    // Two six-digit codes can be equal by chance. The typed code would then be right, so the check
    // is left out.
    if (toFirst.code() != onSecond.code)  // the first room's code typed into the second Kelvor
        QVERIFY(second.server.confirm(onSecond.id, toFirst.code()).startsWith(QStringLiteral("加入码不符")));
}

// A "Kelvor" that asks the room to write anything but its three files ends the join.
void TestJoin::filesNotAskedForEndTheJoin() {
    // This server offers a path that leads out of the room's directory. The code is confirmed
    // correctly below, so the file list is the one thing left to stop the join.
    JoinServer rogue([](const JoinRequest&) {
        JoinPayload p;
        p.files = {{QStringLiteral("../.bashrc"), "evil"}};
        return p;
    });
    QVERIFY(rogue.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir room;
    JoinClient client(kJoinRoom, QStringLiteral("x"), room.path(), kRoomFiles);
    QSignalSpy code(&client, &JoinClient::codeShown), failed(&client, &JoinClient::failed);
    client.start(QHostAddress::LocalHost, rogue.port());
    QVERIFY(code.wait(3000));
    QVERIFY(QTest::qWaitFor([&] { return !rogue.requests().isEmpty(); }, 3000));
    QCOMPARE(rogue.confirm(rogue.requests().first().id, client.code()), QString());
    QVERIFY(failed.wait(3000));
    QVERIFY(failed[0][0].toString().contains(QStringLiteral("文件不对")));
    QVERIFY(QDir(room.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// A screen asks for no files and gets none, and the join still completes with an empty list.
void TestJoin::aScreenJoinsWithNoFiles() {
    Kelvor k;
    QTemporaryDir screen;
    JoinClient client(kJoinCountdown, QStringLiteral("倒计时"), screen.path(), {});
    QSignalSpy code(&client, &JoinClient::codeShown), joined(&client, &JoinClient::joined);
    client.start(QHostAddress::LocalHost, k.server.port());
    QVERIFY(code.wait(3000));
    const JoinRequest request = k.waitForRequest();
    // Compared as IPv4 numbers, since the server may see the address in its IPv6 form.
    QCOMPARE(request.address.toIPv4Address(), QHostAddress(QHostAddress::LocalHost).toIPv4Address());
    QCOMPARE(k.server.confirm(request.id, client.code()), QString());
    QVERIFY(joined.wait(3000));
    QVERIFY(joined[0][0].toStringList().isEmpty());
}

// Connections that never say hello, or say too much, are closed; a ninth
// request makes the oldest go.
void TestJoin::requestsAreBounded() {
    Kelvor k;
    // The short first timeout lets the silent connection be dropped within the test. The second is
    // a minute, far longer than the nine requests below need.
    k.server.setTimeouts(200, 60000);
    QTcpSocket silent, flood;
    silent.connectToHost(QHostAddress::LocalHost, k.server.port());
    flood.connectToHost(QHostAddress::LocalHost, k.server.port());
    QVERIFY(silent.waitForConnected(3000) && flood.waitForConnected(3000));
    // One byte over the limit for a small message is enough to be cut off.
    flood.write(joinFrame(QByteArray(kJoinSmallMessage + 1, 'x')));
    QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QAbstractSocket::UnconnectedState, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 3000);

    // Keeps the clients alive to the end of the test, since a destroyed client would no longer
    // hold its request open.
    std::vector<std::unique_ptr<JoinClient>> rooms;
    QTemporaryDir dir;
    for (int i = 0; i < 9; ++i) {
        rooms.push_back(std::make_unique<JoinClient>(kJoinDisplay, QString::number(i), dir.path(), QStringList()));
        rooms.back()->start(QHostAddress::LocalHost, k.server.port());
        // Waiting for each code before starting the next client makes the requests arrive in the
        // order of their names.
        QVERIFY(QTest::qWaitFor([&] { return !rooms.back()->code().isEmpty(); }, 3000));
    }
    // Nine asked and eight are kept: 0 was the oldest and has gone, so the list now starts with 1.
    QCOMPARE(k.server.requests().size(), 8);
    QCOMPARE(k.server.requests().first().name, QStringLiteral("1"));
}

// The joins need an event loop and sockets but no display.
QTEST_GUILESS_MAIN(TestJoin)
#include "tst_join.moc"
