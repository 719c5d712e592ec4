// Plain string literals make the many JSON messages of these tests readable.
#undef QT_NO_CAST_FROM_ASCII

#include "tablet/PairingGuard.h"
#include "tablet/TabletDesk.h"
#include "tablet/WebSocketFrames.h"
#include "tablet/TabletServer.h"
#include "store/Clock.h"
#include "store/Limits.h"
#include "support/TabletPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

using namespace kelvor;
using Page = kelvor::test::TabletPage;

namespace {

// Text that is not a JSON object comes out as an empty object, so a test reading a field of it
// sees an empty string and fails its comparison there.
QJsonObject object(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

QByteArray json(const QJsonObject& message) {
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// A desk with its outgoing messages collected per connection.
struct DeskRig {
    // The clock stands still until a test sets it, so waits and limits are crossed exactly when a
    // test says so. It is declared before the desk, which is built on it and must be destroyed
    // first.
    FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(9, 0))};
    TabletDesk desk{clock};
    // The tests choose the connection numbers themselves; a number stands for one page's
    // connection and has its own list here.
    QHash<TabletDesk::Connection, QList<QJsonObject>> heard;
    QList<TabletDesk::Connection> closed;

    // The lambdas run inside the desk's own emit, on the same thread, so an answer is already in
    // `heard` when receive() returns. They are connected before the seats and the PIN are set, so
    // anything those calls send is collected too.
    DeskRig() {
        QObject::connect(&desk, &TabletDesk::send, [this](TabletDesk::Connection c, const QByteArray& text) {
            heard[c] << object(text);
        });
        QObject::connect(&desk, &TabletDesk::closeConnection, [this](TabletDesk::Connection c) { closed << c; });
        desk.setSeats({1, 2, 3});
        desk.setPin(QStringLiteral("2468"));
    }
    // A page's connection from an address of the room's network.
    void link(TabletDesk::Connection c, const QString& address = QStringLiteral("192.168.1.20")) {
        desk.connected(c, address);
    }
    // Returns an empty object for a connection that has heard nothing, and adds no entry for it.
    QJsonObject last(TabletDesk::Connection c) const { return heard.value(c).isEmpty() ? QJsonObject() : heard[c].last(); }
    // Returns the newest message of the connection, which is not always the direct answer: a right
    // PIN draws "unlocked" and then "candidate", and the latter comes back. If the desk stays
    // silent, the previous message comes back again. TabletPage::say differs, as it returns the
    // first message after the sending.
    QJsonObject say(TabletDesk::Connection c, const QJsonObject& message) {
        desk.receive(c, json(message));
        return last(c);
    }
    // A connection paired with the seat and unlocked; returns its token.
    QString seatUp(TabletDesk::Connection c, int seat) {
        link(c);
        // The code has to be read while the seat is still free, because a paired seat shows an
        // empty one. The answer is kept before the PIN is sent, as the token is in this message
        // and not in the later ones.
        const QJsonObject paired = say(c, {{"t", "pair"}, {"seat", seat}, {"code", desk.seatView(seat).pairingCode}});
        say(c, {{"t", "pin"}, {"pin", "2468"}});
        return paired.value("token").toString();
    }
    void show(const QStringList& items = {QStringLiteral("综合分析"), QStringLiteral("应变能力")},
              const QVector<int>& weights = {40, 60}) {
        // Each call makes a new key, so showing the same items again still counts as another
        // candidate. Marks carry the key, and that is how the desk tells a late one from a current
        // one.
        TabletCandidate candidate;
        candidate.key = randomHex(8);
        candidate.subject = QStringLiteral("综合岗");
        candidate.number = QStringLiteral("3");
        candidate.itemNames = items;
        candidate.itemWeights = weights;
        desk.showCandidate(candidate);
    }
    // `marks` has the total first and then one field per item, so two items need three fields. The
    // total is left blank when items are marked, and the desk works it out. An empty `key` means
    // the candidate shown now; a test of a late mark passes the older key.
    QJsonObject mark(TabletDesk::Connection c, const QString& id, const QStringList& marks, bool seal,
                     const QString& key = QString()) {
        return say(c, {{"t", "mark"},
                       {"id", id},
                       {"key", key.isEmpty() ? desk.candidate().key : key},
                       {"marks", QJsonArray::fromStringList(marks)},
                       {"seal", seal}});
    }
};

}  // namespace

// QtTest runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for its partner, which then runs once per row. No rig is shared between tests or rows,
// so none depends on what an earlier one left in a desk.
class TestTablet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pairingBindsOneDevicePerSeat();
    void guessedCodesWaitAndNeverChangeTheSeatsCode();
    void tokensResumeUntilReleased();
    void pinIsNeededAndGuessingLocks();
    void marksAreCheckedBeforeSealing_data();
    void marksAreCheckedBeforeSealing();
    void sealedMarksStayUntilTheScorerReopens();
    void resendsAreAnsweredFromTheReceipt();
    void aMarkForALeftCandidateIsNeverCredited();
    void noPageHearsAnotherSeatsMark();
    void floodsAndBadMessagesAreRefused();
    void judgeTotalFollowsTheTally_data();
    void judgeTotalFollowsTheTally();
    void serverServesThePageAndRefusesTheRest_data();
    void serverServesThePageAndRefusesTheRest();
    void webSocketCarriesAMarkEndToEnd();
    void silentAndOversizedConnectionsAreClosed();
    void idleConnectionsEarnTheirPlace();
    void unmaskedFramesCloseTheConnection();
    void webSocketFramesAreReadStrictly_data();
    void webSocketFramesAreReadStrictly();
};

void TestTablet::pairingBindsOneDevicePerSeat() {
    DeskRig rig;
    // Read before pairing, since the seat's code is emptied once a device holds the seat.
    const QString code = rig.desk.seatView(2).pairingCode;
    QCOMPARE(code.size(), 6);
    rig.link(1);
    // The wrong code must differ from the real one even if that happens to be 000000, hence the
    // second choice of 111111. One wrong try does not yet make the address wait, so the right code
    // below is still accepted from the same connection.
    QCOMPARE(rig.say(1, {{"t", "pair"}, {"seat", 2}, {"code", "000000" == code ? "111111" : "000000"}}).value("code").toString(),
             QStringLiteral("code"));
    const QJsonObject paired = rig.say(1, {{"t", "pair"}, {"seat", 2}, {"code", code}});
    QCOMPARE(paired.value("t").toString(), QStringLiteral("paired"));
    QCOMPARE(paired.value("token").toString().size(), 32);  // 128 bits
    QVERIFY(rig.desk.seatView(2).paired);
    // With no code left to show, a paired seat has nothing a second device could use until the
    // scorer releases it.
    QVERIFY(rig.desk.seatView(2).pairingCode.isEmpty());
    // Only a hash of the token is kept.
    QVERIFY(!rig.desk.tokenHashes().value(2).contains(paired.value("token").toString()));

    // A second device for the seat is refused, whatever code it has.
    rig.link(2);
    const QJsonObject second = rig.say(2, {{"t", "pair"}, {"seat", 2}, {"code", code}});
    QCOMPARE(second.value("code").toString(), QStringLiteral("seatTaken"));
    QVERIFY(second.value("message").toString().contains(QStringLiteral("第2席已有一台平板")));
    // The rig has seats 1 to 3, so 9 is refused as an unknown seat and not as a taken one.
    QCOMPARE(rig.say(2, {{"t", "pair"}, {"seat", 9}, {"code", code}}).value("code").toString(), QStringLiteral("seat"));

    // The device that lost its token asked for the seat: the scorer sees it.
    QVERIFY(rig.desk.seatView(2).repairAsked);
}

// Wrong codes count against the address that sent them, and against the
// room in all; a seat's code never changes for them, so a stranger cannot
// make the code on the scorer's screen useless.
void TestTablet::guessedCodesWaitAndNeverChangeTheSeatsCode() {
    DeskRig rig;
    const QString code = rig.desk.seatView(3).pairingCode;
    const QString wrong = code == "000000" ? "111111" : "000000";
    // An address of its own, because wrong codes are counted by address. The other connections of
    // this test must not share its wait.
    rig.link(1, "192.168.1.66");
    for (int i = 0; i < PairingGuard::kTriesPerAddress; ++i)
        QCOMPARE(rig.say(1, {{"t", "pair"}, {"seat", 3}, {"code", wrong}}).value("code").toString(), QStringLiteral("code"));
    // The code on the scorer's screen is still the one read at the start, after as many wrong
    // tries as one address may make.
    QCOMPARE(rig.desk.seatView(3).pairingCode, code);
    // That address now waits, even with the right code (it cannot tell which it had).
    const QJsonObject waits = rig.say(1, {{"t", "pair"}, {"seat", 3}, {"code", code}});
    // The right code gets the same refusal as a wrong one would during the wait, so the answer
    // gives no hint that the code was right.
    QCOMPARE(waits.value("code").toString(), QStringLiteral("pairWait"));
    QVERIFY(waits.value("message").toString().contains(QStringLiteral("60秒")));
    // A judge at another address pairs with the code the scorer shows.
    rig.link(2, "192.168.1.21");
    QCOMPARE(rig.say(2, {{"t", "pair"}, {"seat", 3}, {"code", code}}).value("t").toString(), QStringLiteral("paired"));

    // Guesses from many addresses: past the room's bound, every pairing waits a minute.
    const QString seat1 = rig.desk.seatView(1).pairingCode;
    // Each address sends a single wrong code, so it is the count for the whole room that fills up
    // here and not the count of one address.
    for (int i = 0; i < PairingGuard::kWrongCodesPerMinute; ++i) {
        rig.link(10 + i, QStringLiteral("10.0.0.%1").arg(i + 1));
        rig.say(10 + i, {{"t", "pair"}, {"seat", 1}, {"code", seat1 == "000000" ? "111111" : "000000"}});
    }
    // This address has sent nothing wrong yet, so its refusal can come from the room's bound
    // alone.
    rig.link(30, "192.168.1.22");
    QCOMPARE(rig.say(30, {{"t", "pair"}, {"seat", 1}, {"code", seat1}}).value("code").toString(), QStringLiteral("pairWait"));
    // 61 seconds carry the clock past the room's minute and also past the first address's 60
    // second wait. Without this step the next round from connection 1 would be turned away before
    // its codes were counted.
    rig.clock.set(rig.clock.now().addSecs(61));
    QCOMPARE(rig.say(30, {{"t", "pair"}, {"seat", 1}, {"code", seat1}}).value("t").toString(), QStringLiteral("paired"));
    // The first address's wait doubles with each round it earns.
    for (int i = 0; i < PairingGuard::kTriesPerAddress; ++i) rig.say(1, {{"t", "pair"}, {"seat", 2}, {"code", wrong}});
    // The second full round of wrong codes has just been used up, so this try is told of a wait of
    // 2 x 60 = 120 seconds.
    QVERIFY(rig.say(1, {{"t", "pair"}, {"seat", 2}, {"code", wrong}}).value("message").toString().contains(QStringLiteral("120秒")));
}

void TestTablet::tokensResumeUntilReleased() {
    DeskRig rig;
    // The seat is paired and its PIN entered, and both must carry over to the connection that
    // resumes with this token.
    const QString token = rig.seatUp(1, 1);
    // The same tablet reloaded: the new connection takes the seat, the old one is closed.
    rig.link(2);
    rig.say(2, {{"t", "resume"}, {"token", token}});
    // Resuming draws two messages, and say() would give the later one. The welcome is therefore
    // read as the first message of connection 2 and the candidate as its last. The candidate
    // message comes although this test has shown none.
    const QJsonObject welcome = rig.heard[2].first();
    QCOMPARE(welcome.value("t").toString(), QStringLiteral("welcome"));
    QCOMPARE(rig.last(2).value("t").toString(), QStringLiteral("candidate"));  // an unlocked seat is shown at once
    QCOMPARE(welcome.value("seat").toInt(), 1);
    // A reload does not ask for the PIN again as long as the desk itself has kept running.
    QVERIFY(welcome.value("unlocked").toBool());
    // Just the old connection is closed. If both stayed open, two pages would act for one seat.
    QCOMPARE(rig.closed, QList<TabletDesk::Connection>{1});

    // Pairings outlast a restart through their hashes.
    DeskRig restarted;
    // The second desk gets nothing but the hashes, yet it recognises the token. Its answer ends
    // with the welcome and no candidate follows, so the pairing is carried over but the PIN has to
    // be entered again.
    restarted.desk.restoreTokenHashes(rig.desk.tokenHashes());
    restarted.link(7);
    QCOMPARE(restarted.say(7, {{"t", "resume"}, {"token", token}}).value("t").toString(), QStringLiteral("welcome"));

    // Releasing tells the connected page, frees the seat and gives it a new six-digit code, so
    // another device can pair at once.
    rig.desk.release(1);
    QCOMPARE(rig.heard[2].last().value("t").toString(), QStringLiteral("released"));
    QVERIFY(!rig.desk.seatView(1).paired);
    QCOMPARE(rig.desk.seatView(1).pairingCode.size(), 6);
    rig.link(3);
    QCOMPARE(rig.say(3, {{"t", "resume"}, {"token", token}}).value("code").toString(), QStringLiteral("revoked"));
    // A token that could not be one at all gets the same answer as a released one, and the page
    // needs to handle a single case.
    QCOMPARE(rig.say(3, {{"t", "resume"}, {"token", "not hex"}}).value("code").toString(), QStringLiteral("revoked"));
}

void TestTablet::pinIsNeededAndGuessingLocks() {
    DeskRig rig;
    rig.link(1);
    // Paired by hand, since seatUp() would enter the PIN as well and this test needs the seat
    // still locked.
    rig.say(1, {{"t", "pair"}, {"seat", 1}, {"code", rig.desk.seatView(1).pairingCode}});
    rig.show();
    // The pairing is in order, a candidate is on show and the marks are valid, so the missing PIN
    // is the one reason left to refuse.
    QCOMPARE(rig.mark(1, "a1", {"", "8", "9"}, false).value("code").toString(), QStringLiteral("locked"));
    // Each of the allowed wrong tries is answered "pin", the last one too; the lock shows from the
    // next try on.
    for (int i = 0; i < TabletDesk::kPinTries; ++i)
        QCOMPARE(rig.say(1, {{"t", "pin"}, {"pin", "0000"}}).value("code").toString(), QStringLiteral("pin"));
    // Locked for a while, even with the right PIN.
    QCOMPARE(rig.say(1, {{"t", "pin"}, {"pin", "2468"}}).value("code").toString(), QStringLiteral("pinLocked"));
    // One second more than the lock lasts, so the test does not rest on how the exact end of the
    // lock is treated.
    rig.clock.set(rig.clock.now().addSecs(TabletDesk::kPinLockSeconds + 1));
    QCOMPARE(rig.say(1, {{"t", "pin"}, {"pin", "2468"}}).value("t").toString(), QStringLiteral("candidate"));
    // The unlocking is announced before the candidate, so it is the message before the last one.
    QCOMPARE(rig.heard[1].at(rig.heard[1].size() - 2).value("t").toString(), QStringLiteral("unlocked"));
    // A new PIN for the day locks every seat again.
    rig.desk.setPin(QStringLiteral("1357"));
    // The page is told of the new PIN without having asked, and the mark that follows is refused
    // although this seat was unlocked a moment ago.
    QCOMPARE(rig.last(1).value("t").toString(), QStringLiteral("locked"));
    QCOMPARE(rig.mark(1, "a2", {"", "8", "9"}, false).value("code").toString(), QStringLiteral("locked"));
}

// An empty `code` means the marks are accepted. In the other rows `code` is the refusal expected
// and `says` a part of its message. The first field of each row is the total, left blank because
// the items decide it.
void TestTablet::marksAreCheckedBeforeSealing_data() {
    QTest::addColumn<QStringList>("marks");
    QTest::addColumn<bool>("seal");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("says");
    // Full-width digits, as a Chinese keyboard types them, are read like plain ones.
    QTest::newRow("full-width digits") << QStringList{"", "８.５", "９"} << true << "" << "";
    QTest::newRow("not a number") << QStringList{"", "8x", "9"} << true << "mark" << "“综合分析”不是数字";
    // The refusal names the item at fault, so the judge knows which field to correct. 100.01 lies
    // just above the upper end of the range.
    QTest::newRow("above 100") << QStringList{"", "8", "100.01"} << true << "mark" << "“应变能力”超出0到100";
    // A draft is held to the range as well; it is free only to have gaps, as the rows on a missing
    // item show.
    QTest::newRow("negative") << QStringList{"", "-1", "9"} << false << "mark" << "超出0到100";
    // Either number alone would be in range. Together, 8 belongs to the ten-point scale and 85 to
    // the hundred-point scale, and one sheet may not mix them.
    QTest::newRow("scales mixed") << QStringList{"", "8", "85"} << true << "mark" << "十分制";
    QTest::newRow("seal with an item missing") << QStringList{"", "8", ""} << true << "incomplete" << "应变能力";
    QTest::newRow("a draft may be partial") << QStringList{"", "8", ""} << false << "" << "";
    QTest::newRow("too few fields") << QStringList{"", "8"} << false << "malformed" << "格式不对";
    // Seventeen digits are refused for their length, before they are read as a number, so the
    // answer is "malformed" and not the one for marks out of range.
    QTest::newRow("an overlong field") << QStringList{"", QString(17, QLatin1Char('1')), "9"} << false << "malformed"
                                       << "格式不对";
}

void TestTablet::marksAreCheckedBeforeSealing() {
    QFETCH(QStringList, marks);
    QFETCH(bool, seal);
    QFETCH(QString, code);
    QFETCH(QString, says);
    DeskRig rig;
    rig.seatUp(1, 1);
    rig.show();
    const QJsonObject answer = rig.mark(1, "m1", marks, seal);
    if (code.isEmpty()) {
        QCOMPARE(answer.value("t").toString(), QStringLiteral("ack"));
        QCOMPARE(answer.value("state").toString(), seal ? QStringLiteral("sealed") : QStringLiteral("entered"));
        // An accepted draft already moves the seat out of Waiting, not just a sealed sheet.
        QVERIFY(rig.desk.seatView(1).mark.state != SeatMarkState::Waiting);
    } else {
        QCOMPARE(answer.value("code").toString(), code);
        QVERIFY2(answer.value("message").toString().contains(says), qPrintable(answer.value("message").toString()));
        // A refused sheet leaves nothing behind, not even the fields that were valid.
        QCOMPARE(rig.desk.seatView(1).mark.state, SeatMarkState::Waiting);
    }
}

void TestTablet::sealedMarksStayUntilTheScorerReopens() {
    DeskRig rig;
    rig.seatUp(1, 1);
    rig.show();
    // 8 x 40% + 9 x 60% = 8.6 on the ten-point scale, which is given as 86 out of 100.
    QCOMPARE(rig.mark(1, "s1", {"", "8", "9"}, true).value("total").toString(), QStringLiteral("86"));
    const SeatView sealed = rig.desk.seatView(1);
    QCOMPARE(sealed.mark.state, SeatMarkState::Sealed);
    QCOMPARE(sealed.mark.sealedAt, rig.clock.now());
    // A new id makes this a new submission and not a resend, so the desk has to judge it, and the
    // seal refuses it.
    QCOMPARE(rig.mark(1, "s2", {"", "9", "9"}, true).value("code").toString(), QStringLiteral("sealed"));
    // The stored sheet is the first one, with the worked-out total put into the blank first field.
    QCOMPARE(rig.desk.seatView(1).mark.marks, (QStringList{"86", "8", "9"}));

    QSignalSpy asked(&rig.desk, &TabletDesk::reopenAsked);
    // Asking changes no mark. It sets a flag on the seat and signals the scorer, who decides.
    QCOMPARE(rig.say(1, {{"t", "reopen"}}).value("t").toString(), QStringLiteral("reopenAsked"));
    QCOMPARE(asked.count(), 1);
    QVERIFY(rig.desk.seatView(1).mark.reopenAsked);
    // Only the scorer reopens, with a reason that the journal keeps.
    QVERIFY(rig.desk.reopen(1, QStringLiteral("评委按错")));
    // A reopened sheet goes back to "entered", so the page can change it and seal it again.
    QCOMPARE(rig.last(1).value("state").toString(), QStringLiteral("entered"));
    QCOMPARE(rig.mark(1, "s3", {"", "9", "9"}, true).value("state").toString(), QStringLiteral("sealed"));
    // Seat 2 has no sealed sheet, so there is nothing to reopen and the call returns false.
    QVERIFY(!rig.desk.reopen(2, QStringLiteral("没有封存的席位")));
    const QString source = tabletMarkSource(1, rig.desk.seatView(1).mark);
    // The text joins the seat, the time of sealing, which is the fixed clock's 09:00:00, and the
    // count and reason of reopening. Both of the latter survive the second sealing.
    QCOMPARE(source, QStringLiteral("评委平板 第1席 09:00:00封存（重开1次：评委按错）"));
}

void TestTablet::resendsAreAnsweredFromTheReceipt() {
    DeskRig rig;
    rig.seatUp(1, 1);
    rig.show();
    // The spy starts after the seat is up and the candidate shown, so the count of 1 below is the
    // first mark's alone.
    QSignalSpy changed(&rig.desk, &TabletDesk::seatChanged);
    const QJsonObject first = rig.mark(1, "same-id", {"", "8", "9"}, true);
    // The page never heard the answer and sends again: the same answer, nothing done twice.
    const QJsonObject again = rig.mark(1, "same-id", {"", "8", "9"}, true);
    QCOMPARE(again, first);
    QCOMPARE(changed.count(), 1);
    // A refused submission's resend is refused the same way.
    const QJsonObject refused = rig.mark(1, "other", {"", "7", "7"}, true);
    // This id was refused because the sheet is sealed. Its resend must give an equal answer in
    // full, message included, and not just the same code.
    QCOMPARE(rig.mark(1, "other", {"", "7", "7"}, true), refused);
}

void TestTablet::aMarkForALeftCandidateIsNeverCredited() {
    DeskRig rig;
    rig.seatUp(1, 1);
    rig.show();
    // Kept before the next show(), which replaces the key.
    const QString oldKey = rig.desk.candidate().key;
    rig.show();  // the scorer moved on (even to the same candidate again)
    const QJsonObject late = rig.mark(1, "late", {"", "8", "9"}, true, oldKey);
    QCOMPARE(late.value("code").toString(), QStringLiteral("left"));
    QVERIFY(late.value("message").toString().contains(QStringLiteral("没有计入")));
    // The late sheet was complete and valid, but it must not fill the seat for the candidate now
    // on show.
    QCOMPARE(rig.desk.seatView(1).mark.state, SeatMarkState::Waiting);
    // An empty candidate takes the present one off the screen. A mark sent then is answered as one
    // for a candidate who has left.
    rig.desk.showCandidate({});
    QCOMPARE(rig.mark(1, "none", {"", "8", "9"}, true).value("code").toString(), QStringLiteral("left"));
    // A candidate whose subject's results are published takes no mark; the page is told why.
    TabletCandidate published = rig.desk.candidate();
    // With a key, items and weights filled in, the mark below would be accepted. The closed reason
    // is thus the one thing that can refuse it.
    published.key = randomHex(8);
    published.itemNames = {QStringLiteral("综合分析"), QStringLiteral("应变能力")};
    published.itemWeights = {40, 60};
    published.closedReason = QStringLiteral("科目“综合岗”的成绩已经发布，不能再修改。");
    rig.desk.showCandidate(published);
    const QJsonObject closed = rig.mark(1, "closed", {"", "8", "9"}, true);
    QCOMPARE(closed.value("code").toString(), QStringLiteral("published"));
    // The page gets the reason word for word, so whoever shows the candidate also chooses what the
    // judge reads.
    QCOMPARE(closed.value("message").toString(), published.closedReason);
    QCOMPARE(rig.desk.seatView(1).mark.state, SeatMarkState::Waiting);
}

void TestTablet::noPageHearsAnotherSeatsMark() {
    DeskRig rig;
    rig.seatUp(1, 1);
    rig.seatUp(2, 2);
    rig.show();
    // The two seats' sheets have no figure in common, so a number found in the wrong page's
    // messages shows whose mark got out.
    rig.mark(2, "two", {"", "7.25", "6.75"}, true);
    rig.say(2, {{"t", "reopen"}});
    rig.desk.reopen(2, QStringLiteral("看错题"));
    rig.mark(1, "one", {"", "9.25", "8.75"}, true);
    // By now the desk has gone through sealing, asking, reopening and saving, and each of these
    // steps could have sent something to the other page.
    rig.desk.candidateSaved();
    // The whole history of the connection is searched, since a leak may sit in an early message
    // that a later one has covered.
    for (const QJsonObject& m : rig.heard[1]) {
        const QByteArray text = json(m);
        QVERIFY2(!text.contains("7.25") && !text.contains("6.75") && !text.contains("看错题"), text.constData());
    }
    for (const QJsonObject& m : rig.heard[2]) QVERIFY(!json(m).contains("9.25") && !json(m).contains("8.75"));
}

void TestTablet::floodsAndBadMessagesAreRefused() {
    DeskRig rig;
    rig.link(1);
    // Sent with receive() directly, because say() builds its text from an object and could not
    // produce broken JSON.
    rig.desk.receive(1, "{not json");
    QCOMPARE(rig.last(1).value("code").toString(), QStringLiteral("malformed"));
    // This is valid JSON, but a message has to be an object.
    rig.desk.receive(1, "[1,2]");
    QCOMPARE(rig.last(1).value("code").toString(), QStringLiteral("malformed"));
    // Blanks alone would not parse either, so the answer "tooLarge" shows that the size is checked
    // before the text is read.
    rig.desk.receive(1, QByteArray(limits::kTabletMessageBytes + 1, ' '));
    QCOMPARE(rig.last(1).value("code").toString(), QStringLiteral("tooLarge"));
    // The message lacks its key and marks, yet the answer is "locked": whether the seat may mark
    // at all is settled before the fields are looked at.
    rig.say(1, {{"t", "mark"}, {"id", "x"}});
    QCOMPARE(rig.last(1).value("code").toString(), QStringLiteral("locked"));
    // A flood within one second: refused once, then ignored.
    rig.clock.set(rig.clock.now().addSecs(5));
    // The list is emptied so that the count below covers the flood alone. The clock has moved on
    // as well, so the messages above no longer use up this second's allowance.
    rig.heard[1].clear();
    for (int i = 0; i < 100; ++i) rig.desk.receive(1, json({{"t", "ping"}}));
    // The allowed number of pongs plus the single "rate" refusal; the rest of the 100 pings get no
    // answer.
    QCOMPARE(rig.heard[1].size(), TabletDesk::kMessagesPerSecond + 1);
    QCOMPARE(rig.last(1).value("code").toString(), QStringLiteral("rate"));
    rig.clock.set(rig.clock.now().addSecs(1));
    // The flood costs the page one second and not its connection.
    QCOMPARE(rig.say(1, {{"t", "ping"}}).value("t").toString(), QStringLiteral("pong"));
}

void TestTablet::judgeTotalFollowsTheTally_data() {
    QTest::addColumn<QStringList>("marks");
    QTest::addColumn<QVector<int>>("weights");
    QTest::addColumn<QString>("total");
    QTest::newRow("ten-point items") << QStringList{"", "8", "9"} << QVector<int>{40, 60} << "86";
    // 80 x 40% + 95 x 60% = 32 + 57 = 89. Marks on the hundred-point scale are not multiplied by
    // ten as the row above is.
    QTest::newRow("hundred-point items") << QStringList{"", "80", "95"} << QVector<int>{40, 60} << "89";
    // Without items the single field is the total itself, rounded to two decimals: 85.556 becomes
    // 85.56.
    QTest::newRow("total only") << QStringList{"85.556"} << QVector<int>{} << "85.56";
    // Blank items give a blank total and not 0, which would look like a real mark.
    QTest::newRow("nothing yet") << QStringList{"", "", ""} << QVector<int>{40, 60} << "";
}

void TestTablet::judgeTotalFollowsTheTally() {
    QFETCH(QStringList, marks);
    QFETCH(QVector<int>, weights);
    QFETCH(QString, total);
    QCOMPARE(judgeTotalText(marks, weights), total);
}

namespace {

// The raw answer to a request written on a plain socket.
QByteArray rawRequest(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Blocking is fine here, since the system completes a connection to a listening port before
    // the server has accepted it.
    if (!socket.waitForConnected(3000)) return {};
    socket.write(request);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000 && socket.state() == QAbstractSocket::ConnectedState) {
        // The rig's server is made on this same thread and needs the event loop to accept and
        // answer. A blocking read would give it no turn.
        QTest::qWait(10);
        answer += socket.readAll();
        if (answer.contains("\r\n\r\n") && answer.contains("Content-Length")) {
            // 16 is the length of "Content-Length: ", so `at` is the first digit of the number.
            const int at = answer.indexOf("Content-Length: ") + 16;
            const int length = answer.mid(at, answer.indexOf("\r\n", at) - at).toInt();
            // The bytes after the blank line are counted, the 4 being its "\r\n\r\n". With 250
            // bytes in all and the blank line at 100, 146 bytes of the body are there. Stopping at
            // the full length saves waiting out the 3 seconds if the server keeps the connection
            // open.
            if (answer.size() - answer.indexOf("\r\n\r\n") - 4 >= length) break;
        }
    }
    // Bytes that came in just before the server closed are still in the socket's buffer.
    return answer + socket.readAll();
}

// A WebSocket handshake to the room at 127.0.0.1 (its port filled in by the rig).
QByteArray webSocketRequest(const QByteArray& origin) {
    QByteArray request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    // An empty origin leaves the header out altogether, which is a different case from the text
    // "null" that a browser may send.
    if (!origin.isEmpty()) request += "Origin: " + origin + "\r\n";
    return request + "\r\n";
}

// The server works on the desk and the clock, so both are declared before it and outlive it. Port
// 0 lets the system choose a free port, and the tests ask the server which one it got.
struct ServerRig {
    FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(9, 0))};
    TabletDesk desk{clock};
    TabletServer server;
    explicit ServerRig(TabletServerLimits limits = {}) : server(desk, clock, nullptr, limits) {
        desk.setSeats({1, 2});
        desk.setPin(QStringLiteral("2468"));
        if (!server.listen(QHostAddress::LocalHost, 0)) qFatal("tablet server did not start");
    }
};

}  // namespace

// A row with an empty `contains` checks the status alone, since an empty text is found in any
// answer.
void TestTablet::serverServesThePageAndRefusesTheRest_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("contains");
    QTest::newRow("the page") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("200")
                              << QByteArray("评委评分");
    QTest::newRow("its script") << QByteArray("GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("200")
                                << QByteArray("localStorage");
    QTest::newRow("anything else") << QByteArray("GET /../Data.mdb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("404")
                                   << QByteArray();
    QTest::newRow("a post") << QByteArray("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc") << QByteArray("400")
                            << QByteArray("请求过大或格式不对");
    // The length is stated but no body follows, so the refusal must come from the head and not
    // after waiting for the bytes.
    QTest::newRow("a body on a get") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999\r\n\r\n")
                                     << QByteArray("400") << QByteArray("请求过大或格式不对");
    // A foreign name can be made to resolve to this computer, and its requests then arrive here
    // like the room's own. The Host header is what tells them apart.
    QTest::newRow("another site's name (rebinding)") << QByteArray("GET / HTTP/1.1\r\nHost: rebind.attacker.example\r\n\r\n")
                                                     << QByteArray("421") << QByteArray("本机的地址");
    QTest::newRow("no host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << QByteArray("421") << QByteArray();
    QTest::newRow("a websocket from another site")
        << webSocketRequest("http://evil.example") << QByteArray("403") << QByteArray("只有评委平板页面");
    // A browser sends the origin "null" for a page in a sandboxed frame, which says nothing of
    // where the page came from.
    QTest::newRow("a websocket from a sandboxed frame") << webSocketRequest("null") << QByteArray("403") << QByteArray();
    QTest::newRow("a websocket without an origin") << webSocketRequest({}) << QByteArray("403") << QByteArray();
    // The head has no end, so the server has to give up on its size while it is still coming in.
    QTest::newRow("an endless head") << (QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(20000, 'a'))
                                     << QByteArray("400") << QByteArray("请求过大或格式不对");
}

void TestTablet::serverServesThePageAndRefusesTheRest() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, contains);
    ServerRig rig;
    const QByteArray answer = rawRequest(rig.server.port(), request);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status), answer.left(200).constData());
    QVERIFY(answer.contains(contains));
    // The policy header is asked for on both the page and its script, the two rows with status
    // 200.
    if (status == "200") QVERIFY(answer.contains("Content-Security-Policy"));
}

void TestTablet::webSocketCarriesAMarkEndToEnd() {
    ServerRig rig;
    Page page(rig.server.port());
    QVERIFY(page.open());
    const QJsonObject paired = page.say({{"t", "pair"}, {"seat", 2}, {"code", rig.desk.seatView(2).pairingCode}});
    QCOMPARE(paired.value("t").toString(), QStringLiteral("paired"));
    page.say({{"t", "pin"}, {"pin", "2468"}});
    QSignalSpy changed(&rig.desk, &TabletDesk::seatChanged);
    // No items and no weights, so the sheet is the total alone and the mark below has a single
    // field.
    TabletCandidate candidate{QStringLiteral("k1"), QStringLiteral("综合岗"), QStringLiteral("1"), {}, {}, {}};
    rig.desk.showCandidate(candidate);
    // TabletPage::say returns the first message after the sending. The candidate messages from the
    // PIN and from showCandidate() must therefore be in before the mark goes out, or one of them
    // would be taken for its ack.
    QVERIFY(QTest::qWaitFor([&] { return page.heard.last().value("key").toString() == QStringLiteral("k1"); }, 3000));
    const QJsonObject ack = page.say({{"t", "mark"}, {"id", "w1"}, {"key", "k1"}, {"marks", QJsonArray{"88.5"}}, {"seal", true}});
    QCOMPARE(ack.value("state").toString(), QStringLiteral("sealed"));
    QCOMPARE(rig.desk.seatView(2).mark.marks, QStringList{"88.5"});
    QVERIFY(rig.desk.seatView(2).connected);
    page.socket.close();
    // The desk learns of the closing through the event loop, so the seat's state is waited for and
    // not read at once.
    QVERIFY(QTest::qWaitFor([&] { return !rig.desk.seatView(2).connected; }, 3000));
}

void TestTablet::silentAndOversizedConnectionsAreClosed() {
    ServerRig rig;
    // With a ping interval of 60 seconds, three intervals are 180 seconds, and the 181 set below
    // are just past them.
    rig.server.setPingInterval(60000);
    Page quiet(rig.server.port());
    Page loud(rig.server.port());
    QVERIFY(quiet.open() && loud.open());
    // Both must be counted first, or the drop to 1 below could be seen before the second page was
    // ever registered.
    QVERIFY(QTest::qWaitFor([&] { return rig.server.connectionCount() == 2; }, 3000));
    // A frame over the bound closes that connection.
    loud.socket.sendTextMessage(QString(limits::kTabletMessageBytes + 10, QLatin1Char('x')));
    QVERIFY(QTest::qWaitFor([&] { return loud.socket.state() == QAbstractSocket::UnconnectedState; }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return rig.server.connectionCount() == 1; }, 3000));
    // A page silent for three ping intervals is closed at the next sweep.
    rig.clock.set(rig.clock.now().addSecs(181));
    // The rig's clock jumps without any real time passing, so the sweep is called by hand.
    rig.server.sweep();
    QVERIFY(QTest::qWaitFor([&] { return quiet.socket.state() == QAbstractSocket::UnconnectedState; }, 3000));
    QCOMPARE(rig.server.connectionCount(), 0);
}

// A plain socket from a loopback address of its own (a stranger's computer).
std::unique_ptr<QTcpSocket> idleSocketFrom(const QString& address, quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(address));
    socket->connectToHost(QHostAddress::LocalHost, port);
    // Connected here means that the system has made the connection, not that the server lets it
    // stay. A socket about to be refused is returned as well; null means that no connection was
    // made within 3 seconds.
    return socket->waitForConnected(3000) ? std::move(socket) : nullptr;
}

// Connections earn their place: idle ones from strangers are closed once
// their time is up, few are kept from one address, and a judge's page that
// resumes its seat always gets in. A day of reloads frees every place.
void TestTablet::idleConnectionsEarnTheirPlace() {
    TabletServerLimits limits;
    // A short time to prove oneself, measured in real time as the rig's clock is not moved here,
    // so that the idle sockets run out within the test's waits.
    limits.admissionMs = 400;
    ServerRig rig(limits);
    // Eight more than may be unproven at once, but one after another. If a closed page kept its
    // place, the last ones would not get in.
    for (int i = 0; i < limits.maxUnproven + 8; ++i) {
        Page page(rig.server.port());
        QVERIFY2(page.open(), qPrintable(QStringLiteral("connection %1").arg(i + 1)));
        QCOMPARE(page.say({{"t", "ping"}}).value("t").toString(), QStringLiteral("pong"));
        page.socket.close();
        QVERIFY(QTest::qWaitFor([&] { return rig.server.connectionCount() == 0; }, 3000));
    }
    Page judge(rig.server.port());
    QVERIFY(judge.open());
    // The judge pairs and leaves, keeping a token. With it the page can later prove itself by a
    // resume instead of a new pairing.
    const QString token = judge.say({{"t", "pair"}, {"seat", 1}, {"code", rig.desk.seatView(1).pairingCode}})
                              .value("token").toString();
    QVERIFY(!token.isEmpty());
    judge.socket.close();

    // 32 idle sockets from four addresses: at most 8 from one are let in.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 32; ++i) idle.push_back(idleSocketFrom(QStringLiteral("127.0.0.%1").arg(2 + i / 8), rig.server.port()));
    auto ninth = idleSocketFrom(QStringLiteral("127.0.0.5"), rig.server.port());
    QVERIFY(ninth);
    QVERIFY(QTest::qWaitFor([&] { return ninth->bytesAvailable() > 0; }, 3000));
    QVERIFY(ninth->readAll().startsWith("HTTP/1.1 503"));
    QVERIFY(QTest::qWaitFor([&] { return rig.server.connectionCount() <= limits.maxUnproven; }, 3000));
    // The judge reloads: the page gets in and resumes its seat.
    Page reloaded(rig.server.port());
    QVERIFY(reloaded.open());
    QCOMPARE(reloaded.say({{"t", "resume"}, {"token", token}}).value("t").toString(), QStringLiteral("welcome"));
    // The strangers' time runs out; the judge's page stays.
    QVERIFY(QTest::qWaitFor([&] { return rig.server.connectionCount() == 1; }, 3000));
    QCOMPARE(reloaded.socket.state(), QAbstractSocket::ConnectedState);
    // The one connection left is the judge's, and the desk still holds it for seat 1.
    QVERIFY(rig.desk.seatView(1).connected);
}

// RFC 6455: a client's frame is always masked; an unmasked one closes the
// connection with a protocol error, before the desk hears anything.
void TestTablet::unmaskedFramesCloseTheConnection() {
    ServerRig rig;
    // The spy counts what the desk sends. A ping that reached the desk would draw a pong, so a
    // count of 0 shows that the frame was stopped before it.
    QSignalSpy heard(&rig.desk, &TabletDesk::send);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, rig.server.port());
    QVERIFY(socket.waitForConnected(3000));
    socket.write(webSocketRequest("http://127.0.0.1"));
    QVERIFY(QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }, 3000));
    // This also empties the buffer of the handshake's answer, so that the last read holds the
    // close frame and nothing else.
    QVERIFY(socket.readAll().startsWith("HTTP/1.1 101"));
    socket.write(webSocketFrame(WebSocketEvent::Kind::Text, R"({"t":"ping"})"));  // a server's frame: unmasked
    QVERIFY(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 3000));
    // What arrived before the closing can still be read afterwards, and it must be exactly one
    // close frame with the protocol error.
    QCOMPARE(socket.readAll(), webSocketCloseFrame(WebSocketClose::ProtocolError));
    QCOMPARE(heard.count(), 0);
}

namespace {

// A frame as a browser sends it: masked with `mask`.
QByteArray clientFrame(quint8 first, const QByteArray& payload, QByteArray mask = "\x11\x22\x33\x44") {
    QByteArray frame;
    frame.append(char(first));
    if (payload.size() < 126) {
        frame.append(char(0x80 | payload.size()));
    } else {
        // From 126 bytes on, the length field says 126 and two bytes follow, high byte first: 300
        // is 0x01 0x2C. The longer form is not written, so a payload here may have at most 65535
        // bytes.
        frame.append(char(0x80 | 126));
        frame.append(char(payload.size() >> 8)).append(char(payload.size() & 0xFF));
    }
    frame += mask;
    // Each byte is combined by XOR with the mask's four bytes in turn: "h" is 0x68, and with 0x11
    // it is sent as 0x79. The reader undoes it by the same step.
    for (qsizetype i = 0; i < payload.size(); ++i) frame.append(char(payload[i] ^ mask[i % 4]));
    return frame;
}

}  // namespace

void TestTablet::webSocketFramesAreReadStrictly_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("texts");  // the texts read, in order
    QTest::addColumn<int>("fault");          // 0: none
    const QByteArray hello = clientFrame(0x81, "hello");
    QTest::newRow("a text") << hello << QStringList{"hello"} << 0;
    QTest::newRow("two in one read") << hello + clientFrame(0x81, "again") << QStringList{"hello", "again"} << 0;
    // A control frame may come between the parts of a text and must not break it up, so "hel" and
    // "lo" still join to "hello".
    QTest::newRow("fragments with a ping between")
        << clientFrame(0x01, "hel") + clientFrame(0x89, "p") + clientFrame(0x80, "lo") << QStringList{"hello"} << 0;
    QTest::newRow("a 300-byte text") << clientFrame(0x81, QByteArray(300, 'a')) << QStringList{QString(300, 'a')} << 0;
    // The second byte is 0x05 with the top bit clear, which states five bytes and no mask.
    QTest::newRow("unmasked") << QByteArray("\x81\x05hello") << QStringList{} << 1002;
    // 0xC1 is a whole text with one of the reserved bits set, which needs an extension agreed in
    // the handshake.
    QTest::newRow("a reserved bit") << clientFrame(0xC1, "hello") << QStringList{} << 1002;
    QTest::newRow("an unknown opcode") << clientFrame(0x83, "hello") << QStringList{} << 1002;
    // 0x09 is a ping without the final-frame bit; control frames may not be split.
    QTest::newRow("a fragmented ping") << clientFrame(0x09, "p") << QStringList{} << 1002;
    QTest::newRow("a continuation with nothing begun") << clientFrame(0x80, "lo") << QStringList{} << 1002;
    QTest::newRow("a new text inside a fragmented one")
        << clientFrame(0x01, "hel") + clientFrame(0x81, "x") << QStringList{} << 1002;
    QTest::newRow("not UTF-8") << clientFrame(0x81, "\xff\xfe") << QStringList{} << 1007;
    // The first 8 bytes are two of header, two of length and four of mask, with none of the
    // payload. The reader must refuse on the stated length, before it stores anything.
    QTest::newRow("over the bound, by its stated length")
        << clientFrame(0x81, QByteArray(limits::kTabletMessageBytes + 1, 'a')).left(8) << QStringList{} << 1009;
    // The first part fills the bound exactly and is allowed; the one byte after it takes the sum
    // over. The bound holds for the joined text and not for each frame.
    QTest::newRow("over the bound in fragments")
        << clientFrame(0x01, QByteArray(limits::kTabletMessageBytes, 'a')) + clientFrame(0x80, "b") << QStringList{} << 1009;
}

void TestTablet::webSocketFramesAreReadStrictly() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, texts);
    QFETCH(int, fault);
    // Whole, and byte by byte: a frame may arrive in any pieces.
    for (const bool piecewise : {false, true}) {
        WebSocketReader reader(limits::kTabletMessageBytes);
        QVector<WebSocketEvent> events;
        bool sound = true;
        if (piecewise) {
            // Reading stops at the first fault, as a server would drop the connection there.
            for (qsizetype i = 0; i < bytes.size() && sound; ++i) sound = reader.read(bytes.mid(i, 1), events);
        } else {
            sound = reader.read(bytes, events);
        }
        QStringList read;
        // Pings also come out as events, so they are left out of the texts compared.
        for (const WebSocketEvent& e : events)
            if (e.kind == WebSocketEvent::Kind::Text) read << QString::fromUtf8(e.payload);
        QCOMPARE(sound, fault == 0);
        if (fault) QCOMPARE(int(reader.fault()), fault);
        // Compared for the faulty rows too: no part of a text may come out before the fault is
        // found.
        QCOMPARE(read, texts);
    }
}

// The sockets and the waits need the application object that this main sets up. The class with
// Q_OBJECT stands in a .cpp file, so the code moc makes for it has to be included here at the end.
QTEST_MAIN(TestTablet)
#include "tst_tablet.moc"
