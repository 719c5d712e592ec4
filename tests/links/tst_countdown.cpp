/*
 * Checks the countdown's wording and timer, the TCP link to a peer, the stored peer address and
 * the end sound. The link tests stay on this machine, talking to a PeerServer or to a port with no
 * listener. Signals come through the event loop, so a test sets up its QSignalSpy before starting
 * the work and waits with the QTRY macros. Files go into temporary directories.
 */
#include "links/Countdown.h"
#include "links/EndSound.h"
#include "links/LinkClient.h"
#include "links/LocalAddressList.h"
#include "links/PeerIni.h"
#include "links/SoundModule.h"
#include "support/PeerServer.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace kelvor;
using kelvor::test::PeerServer;

namespace {

// A PCM WAV file of `ms` milliseconds of silence (8 kHz, 8 bit, mono).
QByteArray wav(int ms) {
    // At 8000 one-byte samples a second, a millisecond takes 8 bytes: 100 ms gives 800 bytes of
    // data and a file of 844.
    const quint32 data = quint32(8 * ms);
    QByteArray b;
    auto u32 = [&b](quint32 v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&b](quint16 v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    b.append("RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 36 bytes of remaining header plus
    // the data.
    u32(36 + data);
    b.append("WAVEfmt ");
    u32(16);
    // Format 1 is uncompressed PCM; the next field is the channel count.
    u16(1);
    u16(1);
    u32(8000);
    // Bytes per second, equal to the sample rate because a sample is one byte on one channel.
    u32(8000);
    u16(1);
    u16(8);
    b.append("data");
    u32(data);
    // Eight-bit WAV samples are unsigned, so silence is the middle value 0x80 and not 0.
    b.append(QByteArray(int(data), char(0x80)));
    return b;
}

}  // namespace

// The two link tests without a listener use test::closedPort(), and the other link tests take
// their port from the peer.
class TestCountdown : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void texts_data();
    void texts();
    void timerCountsDown();
    void linkSendsAndReceives();
    void linkTriesEachAddress();
    void linkReportsAFailedConnect();
    void unusableAddressesOpenNothing_data();
    void unusableAddressesOpenNothing();
    void peerIniAndAddressList();
    void wavHeader_data();
    void wavHeader();
    void missingSoundEndsAtOnce();
    void soundPlaysThroughItsModule();
};

// A full minute is shown as 60 seconds of the minute before. The rows fit minutes = (n - 1) / 60
// and seconds = (n - 1) % 60 + 1: for 540 that is 539 / 60 = 8 and 59 + 1 = 60.
void TestCountdown::texts_data() {
    QTest::addColumn<int>("remaining");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::newRow("599") << 599 << QStringLiteral("9分59秒") << QStringLiteral("09:59");
    QTest::newRow("whole minutes") << 540 << QStringLiteral("8分60秒") << QStringLiteral("08:60");
    QTest::newRow("last minute") << 59 << QStringLiteral("0分59秒") << QStringLiteral("00:59");
    QTest::newRow("one minute") << 60 << QStringLiteral("0分60秒") << QStringLiteral("00:60");
    QTest::newRow("one second") << 1 << QStringLiteral("0分1秒") << QStringLiteral("00:01");
    // The digits are padded to two places but not cut to two.
    QTest::newRow("three-digit minutes") << 6001 << QStringLiteral("100分1秒") << QStringLiteral("100:01");
}

void TestCountdown::texts() {
    QFETCH(int, remaining);
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QCOMPARE(countdownText(remaining), text);
    QCOMPARE(countdownDigits(remaining), digits);
}

// The first tick already reports one less than the start value, so start(3) gives 2, 1 and 0. The
// handler stops the timer at 0, which fixes the count at three.
void TestCountdown::timerCountsDown() {
    CountdownTimer timer(1);
    QSignalSpy ticks(&timer, &CountdownTimer::ticked);
    QObject::connect(&timer, &CountdownTimer::ticked, &timer, [&timer](int remaining) {
        if (remaining == 0) timer.stop();
    });
    timer.start(3);
    QTRY_VERIFY(!timer.isRunning());
    QCOMPARE(ticks.count(), 3);
    QCOMPARE(ticks.at(0).at(0).toInt(), 2);
    QCOMPARE(ticks.at(2).at(0).toInt(), 0);
    QCOMPARE(timer.remaining(), 0);
}

void TestCountdown::linkSendsAndReceives() {
    PeerServer peer;
    LinkClient link(peer.port());
    QSignalSpy connected(&link, &LinkClient::connected);
    QSignalSpy received(&link, &LinkClient::received);
    QVERIFY(link.open(QStringLiteral("127.0.0.1")));
    QTRY_COMPARE(connected.count(), 1);
    QVERIFY(link.isConnected());
    QVERIFY(link.send(QStringLiteral("start600")));
    QTRY_COMPARE(peer.all(), QStringLiteral("start600"));
    // The peer must have accepted the connection before it can send anything back.
    QTRY_COMPARE(peer.clients(), 1);
    // Line breaks, spaces and a NUL surround the message; the link must strip them all before it
    // reports the text.
    peer.send(QStringLiteral("\r\n bover12:30:00 \0"));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("bover12:30:00"));
    link.close();
    QVERIFY(!link.send(QStringLiteral("stop")));
}

void TestCountdown::linkTriesEachAddress() {
    // The file of a PC with two network cards: the first address has no listener.
    PeerServer peer;
    LinkClient link(peer.port());
    QSignalSpy connected(&link, &LinkClient::connected);
    QSignalSpy failed(&link, &LinkClient::failed);
    QVERIFY(link.open(QStringLiteral("127.0.0.2,127.0.0.1")));
    QTRY_COMPARE(connected.count(), 1);
    // A first address that fails is not reported while another one is left to try.
    QCOMPARE(failed.count(), 0);
}

void TestCountdown::linkReportsAFailedConnect() {
    LinkClient link(test::closedPort());
    QSignalSpy failed(&link, &LinkClient::failed);
    // open() succeeds because the address is usable; the failed connection is reported later by
    // signal.
    QVERIFY(link.open(QStringLiteral("127.0.0.1")));
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<LinkClient::Failure>(), LinkClient::Failure::Connect);
    QVERIFY(!link.isConnected());
}

void TestCountdown::unusableAddressesOpenNothing_data() {
    QTest::addColumn<QString>("addresses");
    QTest::newRow("empty") << QString();
    QTest::newRow("host name") << QStringLiteral("tikora-pc");
    QTest::newRow("commas only") << QStringLiteral(",,");
}

// An address list with no usable IP address makes open() return false, and that return value is
// the whole report.
void TestCountdown::unusableAddressesOpenNothing() {
    QFETCH(QString, addresses);
    LinkClient link(test::closedPort());
    QSignalSpy failed(&link, &LinkClient::failed);
    QVERIFY(!link.open(addresses));
    // Gives a wrongly sent signal time to arrive; without the wait the zero count would prove
    // little.
    QTest::qWait(20);
    QCOMPARE(failed.count(), 0);
}

void TestCountdown::peerIniAndAddressList() {
    QTemporaryDir dir;
    // A file that doesn't exist reads as an empty address, not as an error.
    QCOMPARE(readPeerAddress(dir.path(), kTikoraIni), QString());
    const QString list = LocalAddressList();
    // A PC without a network may give an empty list, and then the loop checks nothing.
    for (const QString& address : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        QCOMPARE(QHostAddress(address).protocol(), QAbstractSocket::IPv4Protocol);
    QVERIFY(!list.contains(QLatin1Char(' ')));
    QVERIFY(writePeerAddress(dir.path(), kTikoraIni, QStringLiteral("192.168.1.20,10.0.0.5")));
    QCOMPARE(readPeerAddress(dir.path(), kTikoraIni), QStringLiteral("192.168.1.20,10.0.0.5"));
    // Read as raw bytes because the value holds a comma: quotes around it would be missed when
    // reading it back through the same code.
    QFile file(QDir(dir.path()).filePath(kTikoraIni));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("[Client]"));
    QVERIFY(text.contains("ServerAddress=192.168.1.20,10.0.0.5"));
}

void TestCountdown::wavHeader_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("duration");
    QTest::newRow("a tenth of a second") << wav(100) << qint64(100);
    // The cut leaves 16 of the 800 data bytes the header promises, so no duration is given.
    QTest::newRow("truncated") << wav(100).left(60) << qint64(-1);
    QTest::newRow("not a wave file") << QByteArray("ID3 this is an mp3") << qint64(-1);
}

void TestCountdown::wavHeader() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, duration);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("end.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the bytes, so the duration is read from the complete file.
    file.close();
    QCOMPARE(EndSound::wavDurationMs(path), duration);
}

// A caller that waits for finished must not hang because the file is missing.
void TestCountdown::missingSoundEndsAtOnce() {
    EndSound sound;
    QSignalSpy finished(&sound, &EndSound::finished);
    sound.play(QStringLiteral("/nonexistent/end.wav"));
    QTRY_COMPARE(finished.count(), 1);
}

// The sound module loads on the first sound; a real WAV ends (played, or at
// once on a PC without audio output), and a sound stopped by closing ends quietly.
void TestCountdown::soundPlaysThroughItsModule() {
    QVERIFY(soundModule() != nullptr);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("end.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(wav(100));
    file.close();
    EndSound sound;
    QSignalSpy finished(&sound, &EndSound::finished);
    sound.play(path);
    // Five seconds allow for loading the module and opening the audio device; the sound lasts a
    // tenth of one.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    QVERIFY(!sound.isPlaying());
    // On the heap so that it can be destroyed while the sound may still be playing.
    auto* closing = new EndSound;
    closing->play(path);
    delete closing;
}

QTEST_MAIN(TestCountdown)
#include "tst_countdown.moc"
