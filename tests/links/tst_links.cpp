/*
 * Checks the layer through which linked Kelvor programs exchange data: splitting and building
 * delimited texts, cutting a TCP stream into messages, signing them, and keeping settings and PIN
 * failures on disk. Pure functions are mostly tested from tables, where a slot ending in _data
 * supplies the rows for the slot of the same name. The socket tests run both ends of a loopback
 * connection in this one process, so they depend on the event loop turning while they wait. Tests
 * that need files create their own temporary directory, so they share no state and do not depend
 * on the order of the slots.
 */
#include "links/DelimitedSplit.h"
#include "links/DisplayMessage.h"
#include "links/EntryPayload.h"
#include "links/Gbk.h"
#include "links/IniFile.h"
#include "links/LinkClient.h"
#include "links/LocalAddressList.h"
#include "support/PeerServer.h"
#include "links/MessageFramer.h"
#include "links/PinAttempts.h"
#include "links/Settings.h"
#include "links/SignedMessage.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvor;

class TestLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the private slots in the order they are declared here, so this test runs first
    // although its body stands last.
    void wrongPinsWaitLongerAndOutlastARestart();
    void split_data();
    void split();
    void entryPayload_data();
    void entryPayload();
    void displayMessages_data();
    void displayMessages();
    void entryPayloadRoundTrip();
    void gbkRoundTrip();
    void iniKeepsOtherKeysAndGbk();
    void securityDefaultsAndOverrides();
    void pairingKeyIsMadeOnce();
    void oversizedIniIsNeitherReadNorReplaced();
    void framing_data();
    void framing();
    void framerDropsWhatIsTooLong();
    void signedMessages();
    void overlongReplyIsAReceiveFailure();
    void publishedAddresses_data();
    void publishedAddresses();
};

// The column names and types must match the QFETCH lines in split(), because the lookup is by name
// at run time and a mismatch aborts the test. The first row ends with its delimiter, and this
// yields a fourth, empty field.
void TestLinks::split_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("display message") << QStringLiteral("综合岗:考生序号：5:面试得分：85.33:") << QStringLiteral(":")
                                     << QStringList{QStringLiteral("综合岗"), QStringLiteral("考生序号：5"),
                                                    QStringLiteral("面试得分：85.33"), QString()};
    // A blank ends a field as well as the delimiter does, so "A B:x" gives three fields although
    // it holds a single colon.
    QTest::newRow("space splits a field")
        << QStringLiteral("A B:x") << QStringLiteral(":")
        << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("x")};
    // Two delimiters in a row keep the empty field between them, unlike a control character
    // standing next to a delimiter, which adds no field.
    QTest::newRow("empty fields") << QStringLiteral("a::b") << QStringLiteral(":")
                                  << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    // Inside quotes the delimiter is ordinary text and a doubled quote stands for one quote, so
    // "a;""b" comes back as a;"b.
    QTest::newRow("quoted field") << QStringLiteral("\"a;\"\"b\";c") << QStringLiteral(";")
                                  << QStringList{QStringLiteral("a;\"b"), QStringLiteral("c")};
    // Blanks before the first character are skipped and do not produce an empty field, although a
    // blank after text ends a field.
    QTest::newRow("leading blanks") << QStringLiteral("  x;y") << QStringLiteral(";")
                                    << QStringList{QStringLiteral("x"), QStringLiteral("y")};
    // Empty text gives an empty list, not a list holding one empty field. Callers that index the
    // first field have to check the size first.
    QTest::newRow("empty text") << QString() << QStringLiteral(";") << QStringList{};
    // Code 0 ends a field like any control character and is skipped like them.
    QTest::newRow("NUL inside a mark") << QStringLiteral("85") + QChar(0) + QStringLiteral(":90")
                                       << QStringLiteral(":")
                                       << QStringList{QStringLiteral("85"), QStringLiteral("90")};
    // This string has length 3 and is not empty, yet it must give the same empty list as empty
    // text.
    QTest::newRow("NUL only") << QString(3, QChar(0)) << QStringLiteral(":") << QStringList{};
    // The NUL directly after the colon is skipped before the next field begins, so the result is
    // "a" and "b" with nothing between them.
    QTest::newRow("NUL after delimiter") << QStringLiteral("a:") + QChar(0) + QStringLiteral("b")
                                         << QStringLiteral(":") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Starting from QString(QChar(1)) makes the whole chain a string concatenation instead of
    // character arithmetic. Codes 1, 2, 31 and 0 surround both fields, and none of them may leave
    // an extra field, not even the NUL at the very end.
    QTest::newRow("control bytes everywhere")
        << QString(QChar(1)) + QLatin1Char('a') + QChar(2) + QLatin1Char(';') + QChar(31) + QLatin1Char('b') + QChar(0)
        << QStringLiteral(";") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
}

void TestLinks::split() {
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, fields);
    // Taking at(0) requires a delimiter that is not empty; the rows above all supply one
    // character.
    QCOMPARE(splitDelimited(text, delimiter.at(0)), fields);
}

// The first two colon fields are the interview code and the record number. What remains is cut at
// ";" into groups and each group at ":" into marks, so "0:0:0;8:7:9;9:8:0" is three groups of
// three, the last being 9, 8, 0.
void TestLinks::entryPayload_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("groups");
    QTest::addColumn<QStringList>("lastGroup");
    QTest::newRow("structured") << QStringLiteral("20261212093000:202612120004:0:0:0;8:7:9;9:8:0") << true << 3
                                << QStringList{QStringLiteral("9"), QStringLiteral("8"), QStringLiteral("0")};
    // Without a ";" the remaining marks form a single group, here 85 and 86.
    QTest::newRow("totals only") << QStringLiteral("20261212093000:202612120004:85:86") << true << 1
                                 << QStringList{QStringLiteral("85"), QStringLiteral("86")};
    // In a row that must fail the group columns are placeholders, since entryPayload() returns
    // before it compares them.
    QTest::newRow("no record number") << QStringLiteral("20261212093000") << false << 0 << QStringList{};
}

void TestLinks::entryPayload() {
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QFETCH(int, groups);
    QFETCH(QStringList, lastGroup);
    EntryMarks marks;
    // The result is compared first because marks is meaningful here only after a successful parse.
    QCOMPARE(parseEntryPayload(body, &marks), ok);
    if (!ok) return;
    QCOMPARE(marks.interviewCode, QStringLiteral("20261212093000"));
    QCOMPARE(marks.recordNumber, QStringLiteral("202612120004"));
    QCOMPARE(int(marks.groups.size()), groups);
    QCOMPARE(marks.groups.last(), lastGroup);
}

// The received texts of the first four rows are made by displayMessage(), so these rows check the
// sender's format and the receiver's parser against each other. The trailing QString() in each
// list is the empty field after the closing colon.
void TestLinks::displayMessages_data() {
    QTest::addColumn<QString>("received");
    QTest::addColumn<QStringList>("fields");  // empty list: ignored
    QTest::newRow("candidate 5") << displayMessage(QStringLiteral("综合岗"), QStringLiteral("5"), QStringLiteral("85.33"))
                                 << QStringList{QStringLiteral("综合岗"), QStringLiteral("考生序号：5"),
                                                QStringLiteral("面试得分：85.33"), QString()};
    QTest::newRow("item heading") << displayMessage(QStringLiteral("综合岗（言语表达）"), QStringLiteral("2"), QStringLiteral("0"))
                                  << QStringList{QStringLiteral("综合岗（言语表达）"), QStringLiteral("考生序号：2"),
                                                 QStringLiteral("面试得分：0"), QString()};
    // The parser splits at blanks too, so a post named "A B" arrives as two fields and the list
    // has five entries instead of four. Code that reads the fields by position has to allow for
    // this shift.
    QTest::newRow("space in the subject") << displayMessage(QStringLiteral("A B"), QStringLiteral("5"), QStringLiteral("80"))
                                          << QStringList{QStringLiteral("A"), QStringLiteral("B"),
                                                         QStringLiteral("考生序号：5"), QStringLiteral("面试得分：80"),
                                                         QString()};
    // An empty heading keeps its place as an empty first field, so the number and the score stay
    // at positions 1 and 2.
    QTest::newRow("empty heading") << displayMessage(QString(), QStringLiteral("5"), QStringLiteral("80"))
                                   << QStringList{QString(), QStringLiteral("考生序号：5"), QStringLiteral("面试得分：80"),
                                                  QString()};
    QTest::newRow("stop") << QStringLiteral("stop") << QStringList{};
    QTest::newRow("short") << QStringLiteral(" start ") << QStringList{};
    // A colon alone does not make a display message: this text splits into two fields and is still
    // ignored.
    QTest::newRow("other tag") << QStringLiteral("hello:world") << QStringList{};
}

void TestLinks::displayMessages() {
    QFETCH(QString, received);
    QFETCH(QStringList, fields);
    const std::optional<QStringList> got = displayFields(received);
    // An empty list in the table stands for "no value". A parser that returned an empty list
    // instead of nullopt would fail here, since has_value() would then be true.
    QCOMPARE(got.has_value(), !fields.isEmpty());
    if (got) QCOMPARE(*got, fields);
}

void TestLinks::entryPayloadRoundTrip() {
    const QString structured = buildEntryPayload(
        QStringLiteral("20261212093000"), QStringLiteral("202612120004"),
        {{QStringLiteral("86"), QStringLiteral("76"), QStringLiteral("0")},
         {QStringLiteral(" 8 "), QStringLiteral("7"), QStringLiteral("9")},
         {QStringLiteral("9"), QStringLiteral("8"), QStringLiteral("0")}});
    // The " 8 " given above appears as "8", so the builder trims marks before it joins them. Marks
    // within a group are joined by ":" and groups by ";".
    QCOMPARE(structured, QStringLiteral("20261212093000:202612120004:86:76:0;8:7:9;9:8:0"));
    EntryMarks marks;
    QVERIFY(parseEntryPayload(structured, &marks));
    QCOMPARE(marks.groups.size(), 3);
    QCOMPARE(marks.groups[1], (QStringList{QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("9")}));
    // Without structure items: one group, no ";".
    QCOMPARE(buildEntryPayload(QStringLiteral("c"), QStringLiteral("r"), {{QStringLiteral("85"), QStringLiteral("86")}}),
             QStringLiteral("c:r:85:86"));
}

void TestLinks::gbkRoundTrip() {
    const QString text = QStringLiteral("成功保存考生分数到Kelvor中：85.33");
    const QByteArray bytes = toGbk(text);
    // The eleven two-byte characters include the full-width colon; with "Kelvor" (6) and "85.33"
    // (5) the total is 22 + 6 + 5 = 33 bytes. An encoder that fell back to UTF-8 would give a
    // larger number.
    QCOMPARE(bytes.size(), 2 * 11 + 6 + 5);  // each Chinese character two bytes
    QCOMPARE(fromGbk(bytes), text);
}

// Changing one key must leave the other sections readable, including Chinese section names, keys
// and values stored as GBK bytes.
void TestLinks::iniKeepsOtherKeysAndGbk() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Show.ini"));
    {
        // The inner scope destroys the QFile before IniFile opens the same path; this closes the
        // file and writes out its buffer.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 面试 in GBK is C3 E6 CA D4; 碶 ends in 0x5C, the backslash byte.
        f.write(toGbk(QStringLiteral("[Client]\r\nServerAddress=10.0.0.1\r\n[其他]\r\n说明=面试碶\r\n")));
    }
    IniFile ini(path);
    QCOMPARE(ini.value(QStringLiteral("其他"), QStringLiteral("说明")), QStringLiteral("面试碶"));
    // The same IniFile object is read again after the write, so the new value has to be visible
    // without constructing another reader.
    QVERIFY(ini.setValue(QStringLiteral("Client"), QStringLiteral("ServerAddress"), QStringLiteral("127.0.0.1")));
    QCOMPARE(ini.value(QStringLiteral("Client"), QStringLiteral("ServerAddress")), QStringLiteral("127.0.0.1"));
    QCOMPARE(ini.value(QStringLiteral("其他"), QStringLiteral("说明")), QStringLiteral("面试碶"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // This looks at the raw bytes on disk, because the reads through ini alone would not prove
    // that the change had reached the file.
    QVERIFY(f.readAll().contains("ServerAddress=127.0.0.1"));
    // A file that does not exist behaves like one without the key: the caller's default is
    // returned.
    QCOMPARE(IniFile(path + QStringLiteral(".none")).value(QStringLiteral("Client"), QStringLiteral("x"),
                                                            QStringLiteral("默认")),
             QStringLiteral("默认"));
}

void TestLinks::securityDefaultsAndOverrides() {
    QTemporaryDir dir;
    // The directory is still empty, so both values come from the built-in defaults.
    const SecuritySettings defaults = readSecuritySettings(dir.path());
    QCOMPARE(defaults.databasePassword, QStringLiteral("qzrt-#314!BoxWL^2Hy"));
    QCOMPARE(defaults.archivePassword, QStringLiteral("R2041kwp5173Mqd"));
    // Only one of the two keys is written. The other must keep its default, so defaults apply key
    // by key and not to the section as a whole. The "#" inside the new value must come back as
    // text and not start a comment.
    IniFile(QDir(dir.path()).filePath(kSettingsFileName))
        .setValue(QStringLiteral("Security"), QStringLiteral("DatabasePassword"), QStringLiteral("另一个#密码"));
    const SecuritySettings changed = readSecuritySettings(dir.path());
    QCOMPARE(changed.databasePassword, QStringLiteral("另一个#密码"));
    QCOMPARE(changed.archivePassword, QStringLiteral("R2041kwp5173Mqd"));
}

// A settings file above the size limit is treated as having no values, and a write to it is
// refused, so its contents are not replaced by a file holding just the new key.
void TestLinks::oversizedIniIsNeitherReadNorReplaced() {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Grid.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The two lines are 9 + 23 = 32 bytes. The filler after them is as long as the whole limit, so
    // the file exceeds it by exactly these 32 bytes.
    file.write("[Client]\nServerAddress=10.0.0.1\n");
    file.write(QByteArray(limits::kIniFileBytes, ';'));
    file.close();
    IniFile ini(path);
    // The wanted key stands right at the start of the file, so getting the default back shows that
    // not even a leading part was used.
    QCOMPARE(ini.value(QStringLiteral("Client"), QStringLiteral("ServerAddress"), QStringLiteral("无")), QStringLiteral("无"));
    QVERIFY(!ini.setValue(QStringLiteral("Client"), QStringLiteral("ServerAddress"), QStringLiteral("10.0.0.2")));
    QCOMPARE(QFileInfo(path).size(), qint64(limits::kIniFileBytes) + 32);
}

// The first call creates the key and stores it in the directory; later calls and
// readSecuritySettings() have to return that same key, or programs already paired would stop
// understanding each other.
void TestLinks::pairingKeyIsMadeOnce() {
    QTemporaryDir dir;
    const QString key = ensurePairingKey(dir.path());
    QCOMPARE(key.size(), 64);
    QCOMPARE(ensurePairingKey(dir.path()), key);
    QCOMPARE(readSecuritySettings(dir.path()).pairingKey, key);
    // Creating a pairing key must not switch on the acceptance of unsigned clients.
    QVERIFY(!readSecuritySettings(dir.path()).allowUnsignedEntryClients);
    QTemporaryDir other;
    // The key must not be derived from anything constant: a second directory gets a different one.
    QVERIFY(ensurePairingKey(other.path()) != key);
}

namespace {

// Two ends of one connection on 127.0.0.1.
struct SocketPair {
    // A constructor cannot return a failure, so receiver simply stays null when a step fails.
    // Tests therefore check pair.receiver before they use it. Port 0 lets the system pick a free
    // port, which keeps parallel test runs from colliding.
    SocketPair() {
        if (!server.listen(QHostAddress::LocalHost, 0)) return;
        sender.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (sender.waitForConnected(3000) && server.waitForNewConnection(3000)) receiver = server.nextPendingConnection();
    }
    QTcpServer server;
    QTcpSocket sender;
    // The server is the parent of the socket it hands out and deletes it, so this pointer must not
    // be deleted here or used after the pair is gone.
    QTcpSocket* receiver = nullptr;
};

QByteArray signedText(const QString& text, const QString& id = QStringLiteral("id1")) {
    return signMessage(toGbk(text), id, "key");
}

}  // namespace

void TestLinks::framing_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<QByteArray>>("messages");
    const QByteArray display1 = toGbk(displayMessage(QStringLiteral("综合岗"), QStringLiteral("5"), QStringLiteral("85.33")));
    const QByteArray display2 = toGbk(displayMessage(QStringLiteral("综合岗"), QStringLiteral("6"), QStringLiteral("90")));
    QTest::newRow("countdown: two in one read") << QStringLiteral("countdown") << QList<QByteArray>{"start600stop"}
                                                << QList<QByteArray>{"start600", "stop"};
    // "start600" has no end mark, so after "sta" and "rt6" the framer cannot yet know that the
    // number is complete. It must hold back "start6" until "00" has arrived.
    QTest::newRow("countdown: one in two reads") << QStringLiteral("countdown") << QList<QByteArray>{"sta", "rt6", "00"}
                                                 << QList<QByteArray>{"start600"};
    QTest::newRow("display: two in one read") << QStringLiteral("display") << QList<QByteArray>{display1 + display2}
                                              << QList<QByteArray>{display1, display2};
    // The last four bytes are ".33:", so the first read ends in a plausible score of 85. Releasing
    // it at that point would show a wrong mark.
    QTest::newRow("display: score cut in two")
        << QStringLiteral("display") << QList<QByteArray>{display1.left(display1.size() - 4), display1.right(4)}
        << QList<QByteArray>{display1};
    const QByteArray entry = signedText(QStringLiteral("start20261213093000:202612130001:0:0:95;8:7:9"));
    QList<QByteArray> bytes;
    // One piece per byte puts a read boundary at every possible place, including inside a two-byte
    // GBK character and inside the signature.
    for (char c : entry) bytes << QByteArray(1, c);
    QTest::newRow("entry: signed, one byte per read") << QStringLiteral("entry") << bytes << QList<QByteArray>{entry};
    const QByteArray confirm = signedText(QStringLiteral("bsure名称：面试#1；科目：综合岗；序号：2"), QStringLiteral("id2"));
    QTest::newRow("entry: two signed in one read") << QStringLiteral("entry") << QList<QByteArray>{entry + confirm}
                                                   << QList<QByteArray>{entry, confirm};
    const QByteArray oldEntry = "start20261213093000:202612130001:85:90";
    const QByteArray oldConfirm = toGbk(QStringLiteral("bsure名称：面试；科目：综合岗；序号：2"));
    // The unsigned entry has no end of its own: its last mark, 90, is followed directly by the
    // "bsure" of the next message, and the cut has to fall between them.
    QTest::newRow("entry: unsigned, two in one read") << QStringLiteral("entry")
                                                      << QList<QByteArray>{oldEntry + oldConfirm}
                                                      << QList<QByteArray>{oldEntry, oldConfirm};
    // The first read ends in ":9", itself a valid mark, so the receiver has to wait for the "0"
    // instead of reporting 9 for 90.
    QTest::newRow("entry: unsigned, cut inside a mark") << QStringLiteral("entry")
                                                        << QList<QByteArray>{oldEntry.left(oldEntry.size() - 1), "0"}
                                                        << QList<QByteArray>{oldEntry};
}

// Whatever pieces the network delivers, the receiver sees the same messages.
void TestLinks::framing() {
    QFETCH(QString, link);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, messages);
    // Any link name other than "countdown" and "display" falls through to the entry cutter, so a
    // misspelt name in the table would silently test the wrong one.
    const MessageCutter cutter = link == QStringLiteral("countdown") ? cutCountdownText
                                 : link == QStringLiteral("display") ? cutDisplayText
                                                                     : cutEntryText;
    SocketPair pair;
    QVERIFY(pair.receiver);
    QTcpSocket& sender = pair.sender;
    QTcpSocket* receiver = pair.receiver;
    QList<QByteArray> received;
    auto* framer = new MessageFramer(receiver, cutter, {1 << 16, 40});
    connect(framer, &MessageFramer::message, this, [&](const QByteArray& m) { received << m; });
    for (const QByteArray& piece : pieces) {
        sender.write(piece);
        // Flushing hands the piece to the system at once, and the short wait runs the event loop
        // so that the receiver can read it before the next piece is written.
        sender.flush();
        QTest::qWait(1);
    }
    QTRY_COMPARE(received.size(), messages.size());
    // The expected count has been reached by now. The further 60 ms give a surplus message time to
    // arrive, so that the full comparison below would catch it.
    QTest::qWait(60);
    QCOMPARE(received, messages);
}

void TestLinks::framerDropsWhatIsTooLong() {
    SocketPair pair;
    QVERIFY(pair.receiver);
    QTcpSocket& sender = pair.sender;
    QTcpSocket* receiver = pair.receiver;
    auto* framer = new MessageFramer(receiver, cutCountdownText, {1000, 20});
    // Both spies must be in place before the first write, since a spy records only what is emitted
    // after its creation.
    QSignalSpy overflow(framer, &MessageFramer::overflow);
    QSignalSpy messages(framer, &MessageFramer::message);
    sender.write(QByteArray(1 << 20, '7'));  // 1 MB without an end
    // With a limit of 1000 bytes the shortest text that is too long has 1001, and 1048576 / 1001
    // gives 1047 whole overflows with 529 bytes over. Requiring that many shows that the framer
    // drops data as it goes instead of collecting the megabyte first.
    QTRY_VERIFY(overflow.count() >= (1 << 20) / 1001);
    sender.write("stop");
    // What followed the last overflow is at most one short message; the next text arrives whole.
    QTRY_VERIFY(!messages.isEmpty() && messages.last().at(0).toByteArray() == QByteArray("stop"));
    QVERIFY(messages.count() <= 2);
}

void TestLinks::signedMessages() {
    const QByteArray text = toGbk(QStringLiteral("bsure名称：面试；科目：综合岗；序号：2"));
    const QByteArray sent = signMessage(text, QStringLiteral("abc"), "key");
    // The length covers one complete signed message and ignores what follows it. Zero means that
    // the end has not arrived yet, which is the case with a single byte missing.
    QCOMPARE(signedMessageLength(sent + "more"), sent.size());
    QCOMPARE(signedMessageLength(sent.left(sent.size() - 1)), 0);
    OpenedMessage opened = openMessage(sent, "key");
    QCOMPARE(int(opened.signature), int(Signature::Valid));
    QCOMPARE(opened.text, text);
    QCOMPARE(opened.id, QStringLiteral("abc"));
    QCOMPARE(int(openMessage(sent, "other").signature), int(Signature::Invalid));
    // An empty key does not turn checking off: a message that carries a signature is then Invalid,
    // not None.
    QCOMPARE(int(openMessage(sent, QByteArray()).signature), int(Signature::Invalid));
    QByteArray tampered = sent;
    // Writing to the copy detaches it from sent, which keeps its original bytes. One altered byte
    // is enough to void the signature.
    tampered[5] = 'X';
    QCOMPARE(int(openMessage(tampered, "key").signature), int(Signature::Invalid));
    // A text without a signature is reported as None, distinct from Invalid, and is returned
    // unchanged, so the caller can decide whether to accept unsigned clients.
    opened = openMessage(text, "key");
    QCOMPARE(int(opened.signature), int(Signature::None));
    QCOMPARE(opened.text, text);
    QVERIFY(newMessageId() != newMessageId());
    QCOMPARE(newMessageId().size(), 32);
}

void TestLinks::overlongReplyIsAReceiveFailure() {
    test::PeerServer server;
    LinkClient client(server.port());
    QSignalSpy failures(&client, &LinkClient::failed);
    client.open(QStringLiteral("127.0.0.1"));
    // The server has to have accepted the client before send(), or there would be nobody to
    // receive the reply.
    QTRY_COMPARE(server.clients(), 1);
    // Each "7" is one byte in GBK, so the reply is ten bytes over the limit, and no digit in it
    // marks an end.
    server.send(QString(limits::kLinkMessageBytes + 10, QLatin1Char('7')));
    QTRY_COMPARE(failures.count(), 1);
    // The overlong reply has to be reported once, as a receive failure, and the client has to drop
    // the connection as well.
    QCOMPARE(failures.first().at(0).value<LinkClient::Failure>(), LinkClient::Failure::Receive);
    QVERIFY(!client.isConnected());
}

void TestLinks::publishedAddresses_data() {
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("published");
    QTest::newRow("loopback left out") << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("192.168.1.20")}
                                       << QStringLiteral("192.168.1.20");
    QTest::newRow("two interfaces") << QStringList{QStringLiteral("10.0.0.5"), QStringLiteral("::1"),
                                                   QStringLiteral("192.168.1.20")}
                                    << QStringLiteral("10.0.0.5,192.168.1.20");
    QTest::newRow("only loopback") << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")}
                                   << QStringLiteral("127.0.0.1");
    QTest::newRow("nothing") << QStringList{} << QString();
}

void TestLinks::publishedAddresses() {
    QFETCH(QStringList, addresses);
    QFETCH(QString, published);
    QList<QHostAddress> list;
    for (const QString& a : addresses) list << QHostAddress(a);
    QCOMPARE(publishableAddresses(list), published);
}

// Five wrong PINs in a row, then a wait that doubles with each further
// one; kept in Kelvor.ini (a new reader, as after a restart, sees it); a
// right PIN ends it.
void TestLinks::wrongPinsWaitLongerAndOutlastARestart() {
    QTemporaryDir dir;
    // The time is passed in as an argument, so minutes of waiting are tested without any real
    // delay.
    const QDateTime start(QDate(2026, 12, 14), QTime(9, 0));
    PinAttempts attempts(dir.path());
    int checks = 0;
    // Runs one attempt with a wrong PIN and returns the message the user would see, or an empty
    // string if nothing was thrown. The counter rises only when run() really calls the check.
    auto wrong = [&](const QDateTime& at) {
        try {
            attempts.run(at, [&]() -> bool {
                ++checks;
                throw WrongPin(QStringLiteral("主考官的PIN不正确。"));
            });
        } catch (const DbError& e) {
            return e.message();
        }
        return QString();
    };
    for (int i = 0; i < PinAttempts::kFreeTries - 1; ++i) QCOMPARE(wrong(start), QStringLiteral("主考官的PIN不正确。"));
    // This is the last of the free tries. Its message adds the first wait, so the wait begins with
    // this failure and not with the next attempt.
    QCOMPARE(wrong(start), QStringLiteral("主考官的PIN不正确。请30秒后再试。"));
    // While waiting no PIN is even checked, after a restart too.
    QCOMPARE(PinAttempts(dir.path()).waitSeconds(start.addSecs(10)), 20);
    // Ten of the 30 seconds have passed, so 20 remain. The message differs from the one for a
    // wrong PIN because the PIN was not looked at, and the count below proves it by staying at
    // kFreeTries.
    QCOMPARE(wrong(start.addSecs(10)), QStringLiteral("PIN输错次数过多。请20秒后再试。"));
    QCOMPARE(checks, PinAttempts::kFreeTries);
    // At 31 seconds the first wait is over and the PIN is checked again. This failure doubles the
    // wait to 60 seconds, which then runs until second 91; the right PIN below comes at 100.
    QCOMPARE(wrong(start.addSecs(31)), QStringLiteral("主考官的PIN不正确。请60秒后再试。"));
    // The right PIN, once the wait is over, ends it.
    QVERIFY(attempts.run(start.addSecs(100), [] { return true; }));
    QCOMPARE(attempts.waitSeconds(start.addSecs(100)), 0);
    // Success also clears the count: the next wrong PIN is a first one again and brings no wait.
    QCOMPARE(wrong(start.addSecs(101)), QStringLiteral("主考官的PIN不正确。"));
}

// The sockets and timers need an event loop but no window, so a core application is enough.
QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
