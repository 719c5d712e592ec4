/*
 * Runs the message protocol between judges' tablets and the scorer's desk. Texts enter through
 * receive, which checks rate, size and JSON before handle picks a method by the "t" field; answers
 * leave as send signals, so no network code is called here. Two tables hold the state, seats_ by
 * seat number and links_ by connection, and attach joins them by writing the seat into the link,
 * where 0 means none. A link must be made by connected before receive accepts its texts, seats
 * must be set before token hashes are restored, and a seat must be unlocked before it can submit
 * marks.
 */
#include "tablet/TabletDesk.h"

#include "scoring/Marks.h"
#include "store/Clock.h"
#include "store/Limits.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace kelvor {

namespace {

// Gives 64 lowercase hex digits, the form restoreTokenHashes accepts. Tokens are both stored and
// looked up through this function, so changing it would make the saved pairings useless.
QString sha256Hex(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Equal texts, compared without stopping at the first difference.
bool sameSecret(const QString& a, const QString& b) {
    // Hashing first gives two 32-byte digests whatever the lengths of the texts, so the loop does
    // the same work for a short guess as for a full one.
    const QByteArray x = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray y = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (int i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

// These words go to the page in acknowledgements and candidate messages, so they are part of the
// protocol and must change together with the page.
QString stateName(SeatMarkState state) {
    switch (state) {
    case SeatMarkState::Entered: return QStringLiteral("entered");
    case SeatMarkState::Sealed: return QStringLiteral("sealed");
    case SeatMarkState::Waiting: break;
    }
    return QStringLiteral("waiting");
}

bool isSubmissionId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

// A seat's receipts are those of the candidate on show (a submission for
// any other is refused as for a candidate the scorer has left), bounded.
constexpr int kReceiptsPerSeat = 4096;
constexpr int kPairingCodeDigits = 6;

}  // namespace

// Each byte becomes two hex digits: pair asks for 16 bytes and gets 32 digits, the length that
// resume's pattern demands.
QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator* source = QRandomGenerator::system();
    for (char& b : raw) b = static_cast<char>(source->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// With weights 40 and 60, ten-point marks 8 and 9 give 3.2 + 5.4 = 8.6, times ten 86. An empty
// item adds nothing and the weights are not spread again, so 8 alone gives 32. The typed total in
// marks[0] counts only when every item is empty.
QString judgeTotalText(const QStringList& marks, const QVector<int>& itemWeights) {
    const int items = int(itemWeights.size());
    double weighted = 0.0;
    bool anyItem = false, tenPoint = true;
    for (int k = 0; k < items; ++k) {
        const QString text = k + 1 < marks.size() ? normalisedMarkText(marks[k + 1]) : QString();
        if (text.isEmpty()) continue;
        const double v = readMark(text);
        anyItem = true;
        // A single mark above the ten-point scale drops the factor of ten for the whole sum, so
        // mixed scales must be refused beforehand, as submit does.
        if (v > kTenPointScale) tenPoint = false;
        weighted += itemWeights[k] * v / 100.0;
    }
    if (anyItem) return markText(roundMark(weighted * (tenPoint ? 10 : 1)));
    const QString total = marks.isEmpty() ? QString() : normalisedMarkText(marks[0]);
    return total.isEmpty() ? QString() : markText(readMark(total));
}

// The clock is kept by reference and must outlive the desk.
TabletDesk::TabletDesk(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

// The upper bound is exclusive, so codes run from 100000 to 999999 and always have the six digits
// that pair checks for.
QString TabletDesk::newCode() const {
    return QString::number(QRandomGenerator::system()->bounded(100000, 1000000)).rightJustified(kPairingCodeDigits,
                                                                                                  QLatin1Char('0'));
}

void TabletDesk::setSeats(const QVector<int>& seats) {
    for (auto it = seats_.begin(); it != seats_.end();) {
        if (!seats.contains(it->first)) {
            // The number is copied because erase destroys the map entry it lives in. The signals
            // follow the erase, so a slot that reads tokenHashes no longer finds the seat.
            const int gone = it->first;
            for (Connection c : connectionsOf(gone)) Q_EMIT closeConnection(c);
            it = seats_.erase(it);
            Q_EMIT pairingsChanged();
            Q_EMIT seatChanged(gone);
        } else {
            ++it;
        }
    }
    // Zero and negative numbers get no seat because 0 in a link means "no seat". A number listed
    // twice, or one already present, keeps its existing entry and code.
    for (int s : seats)
        if (s > 0 && !seats_.count(s)) seats_[s].code = newCode();
}

QVector<int> TabletDesk::seats() const {
    QVector<int> out;
    for (const auto& [number, seat] : seats_) out << number;
    return out;
}

// Failure counts and lockouts belong to the old PIN, so they are cleared along with the unlocked
// flag. Pairings stay: a judge only types the new PIN, without pairing again.
void TabletDesk::setPin(const QString& pin) {
    pin_ = pin;
    for (auto& [number, seat] : seats_) {
        seat.unlocked = false;
        seat.pinFailures = 0;
        seat.pinLockedUntil = {};
        for (Connection c : connectionsOf(number))
            reply(c, {{QStringLiteral("t"), QStringLiteral("locked")}});
        Q_EMIT seatChanged(number);
    }
}

// Marks and receipts belong to one candidate and are dropped for every seat, locked ones too. A
// locked seat's page is sent nothing now; unlock shows it the candidate later.
void TabletDesk::showCandidate(const TabletCandidate& candidate) {
    candidate_ = candidate;
    for (auto& [number, seat] : seats_) {
        seat.mark = SeatMark{};
        seat.receipts.clear();
        seat.receiptOrder.clear();
        if (seat.unlocked)
            for (Connection c : connectionsOf(number)) showTo(c, number);
        Q_EMIT seatChanged(number);
    }
}

void TabletDesk::candidateSaved() {
    if (!candidate_.isSet()) return;
    for (auto& [number, seat] : seats_)
        if (seat.unlocked)
            for (Connection c : connectionsOf(number))
                reply(c, {{QStringLiteral("t"), QStringLiteral("saved")}, {QStringLiteral("key"), candidate_.key}});
}

// Works only on a sealed mark and returns false otherwise. The marks themselves stay, so the judge
// edits the earlier values instead of starting empty, and the cleared sealing time is set again by
// the next seal.
bool TabletDesk::reopen(int seatNumber, const QString& reason) {
    auto it = seats_.find(seatNumber);
    if (it == seats_.end() || it->second.mark.state != SeatMarkState::Sealed) return false;
    SeatMark& mark = it->second.mark;
    mark.state = SeatMarkState::Entered;
    mark.reopenReasons << reason;
    mark.reopenAsked = false;
    mark.sealedAt = {};
    for (Connection c : connectionsOf(seatNumber)) showTo(c, seatNumber);
    Q_EMIT seatChanged(seatNumber);
    return true;
}

// The page is told before its connection is closed, and its link is detached so that it no longer
// counts as the seat's. Clearing the hash ends the old token, and the new code lets another device
// pair. The seat's mark and receipts are kept.
void TabletDesk::release(int seatNumber) {
    auto it = seats_.find(seatNumber);
    if (it == seats_.end()) return;
    for (Connection c : connectionsOf(seatNumber)) {
        reply(c, {{QStringLiteral("t"), QStringLiteral("released")}});
        links_[c].seat = 0;
        Q_EMIT closeConnection(c);
    }
    it->second.tokenHash.clear();
    it->second.unlocked = false;
    it->second.repairAsked = false;
    it->second.code = newCode();
    Q_EMIT pairingsChanged();
    Q_EMIT seatChanged(seatNumber);
}

SeatView TabletDesk::seatView(int seatNumber) const {
    SeatView view;
    view.seat = seatNumber;
    auto it = seats_.find(seatNumber);
    if (it == seats_.end()) return view;
    // Pairing follows from the stored hash, not from a live connection: a tablet that is switched
    // off still shows as paired, with connected false.
    view.paired = !it->second.tokenHash.isEmpty();
    view.pairingCode = view.paired ? QString() : it->second.code;
    view.connected = !connectionsOf(seatNumber).isEmpty();
    view.repairAsked = it->second.repairAsked;
    view.lastSeen = it->second.lastSeen;
    view.mark = it->second.mark;
    return view;
}

QHash<int, QString> TabletDesk::tokenHashes() const {
    QHash<int, QString> out;
    for (const auto& [number, seat] : seats_)
        if (!seat.tokenHash.isEmpty()) out.insert(number, seat.tokenHash);
    return out;
}

// Entries for unknown seats are skipped, so setSeats has to run first. Clearing the code keeps the
// rule that a seat has either a token hash or a pairing code; no signal is sent, since the
// pairings came from the caller.
void TabletDesk::restoreTokenHashes(const QHash<int, QString>& hashes) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    for (auto it = hashes.begin(); it != hashes.end(); ++it) {
        auto seat = seats_.find(it.key());
        if (seat == seats_.end() || !hex.match(it.value()).hasMatch()) continue;
        seat->second.tokenHash = it.value();
        seat->second.code.clear();
    }
}

void TabletDesk::connected(Connection c, const QString& address) {
    Link link;
    link.address = address;
    // Counting the connection itself as a sign of life keeps silentSince from listing a page that
    // has not yet sent anything.
    link.lastHeard = clock_.now();
    links_.insert(c, link);
}

void TabletDesk::disconnected(Connection c) {
    auto it = links_.find(c);
    if (it == links_.end()) return;
    // The seat is noted before the link is erased, and the signal comes after, so a slot that
    // calls seatView sees the connection gone.
    const int seat = it->seat;
    links_.erase(it);
    if (seat) Q_EMIT seatChanged(seat);
}

// The time is copied to the seat as well, so the panel can still show when a tablet was last heard
// after its link is erased.
void TabletDesk::heard(Connection c) {
    auto it = links_.find(c);
    if (it == links_.end()) return;
    it->lastHeard = clock_.now();
    if (it->seat) seats_[it->seat].lastSeen = it->lastHeard;
}

QVector<TabletDesk::Connection> TabletDesk::silentSince(const QDateTime& since) const {
    QVector<Connection> out;
    for (auto it = links_.begin(); it != links_.end(); ++it)
        if (it->lastHeard < since) out << it.key();
    return out;
}

// The result is a separate list, so callers can change links_ or emit closeConnection while
// walking it without upsetting their loop.
QVector<TabletDesk::Connection> TabletDesk::connectionsOf(int seat) const {
    QVector<Connection> out;
    for (auto it = links_.begin(); it != links_.end(); ++it)
        if (it->seat == seat) out << it.key();
    return out;
}

// Counts messages in windows of one second, each opened by the first message after the last one
// ran out. If the clock is set back, msecsTo turns negative; the third test then opens a new
// window instead of holding the old count until the clock catches up.
bool TabletDesk::withinRate(Link& link) {
    const QDateTime now = clock_.now();
    if (!link.windowStart.isValid() || link.windowStart.msecsTo(now) >= 1000 || now < link.windowStart) {
        link.windowStart = now;
        link.inWindow = 0;
    }
    return ++link.inWindow <= messagesPerSecond_;
}

void TabletDesk::reply(Connection c, const QJsonObject& message) {
    Q_EMIT send(c, QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void TabletDesk::refuse(Connection c, const QString& code, const QString& text, const QString& id) {
    QJsonObject message{{QStringLiteral("t"), QStringLiteral("refused")},
                        {QStringLiteral("code"), code},
                        {QStringLiteral("message"), text}};
    if (!id.isEmpty()) message.insert(QStringLiteral("id"), id);
    reply(c, message);
}

void TabletDesk::receive(Connection c, const QByteArray& text) {
    auto it = links_.find(c);
    if (it == links_.end()) return;
    // With a limit of 20, the 21st message in a window gets the refusal and later ones are dropped
    // silently. Dropped texts do not reach heard here.
    if (!withinRate(*it)) {
        // Said once a window, so a flood does not make a flood of refusals.
        if (it->inWindow == messagesPerSecond_ + 1)
            refuse(c, QStringLiteral("rate"), QStringLiteral("请求过于频繁，已忽略。请稍候再试。"));
        return;
    }
    heard(c);
    // Checked before parsing, so an oversized text costs no JSON work; it has still counted as a
    // sign of life.
    if (text.size() > limits::kTabletMessageBytes) {
        refuse(c, QStringLiteral("tooLarge"), QStringLiteral("消息过大，未处理。"));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        refuse(c, QStringLiteral("malformed"), QStringLiteral("消息格式不对，未处理。"));
        return;
    }
    handle(c, document.object());
}

void TabletDesk::handle(Connection c, const QJsonObject& message) {
    const QString type = message.value(QStringLiteral("t")).toString();
    if (type == QStringLiteral("ping"))
        reply(c, {{QStringLiteral("t"), QStringLiteral("pong")}});
    else if (type == QStringLiteral("pair"))
        pair(c, message);
    else if (type == QStringLiteral("resume"))
        resume(c, message);
    else if (type == QStringLiteral("pin"))
        unlock(c, message);
    else if (type == QStringLiteral("mark"))
        submit(c, message);
    else if (type == QStringLiteral("reopen"))
        askReopen(c);
    else
        refuse(c, QStringLiteral("malformed"), QStringLiteral("消息格式不对，未处理。"));
}

void TabletDesk::attach(Connection c, int seat) {
    // One device per seat: a second connection with the same token is the
    // same tablet reloaded, and the older connection is closed.
    for (Connection other : connectionsOf(seat))
        if (other != c) {
            // Detached before the close is asked for, so when the old connection's disconnected
            // call comes, it does not report a change for a seat that now belongs to the new one.
            links_[other].seat = 0;
            Q_EMIT closeConnection(other);
        }
    links_[c].seat = seat;
    seats_[seat].lastSeen = clock_.now();
    seats_[seat].repairAsked = false;
    // Sent after the link has its seat, so isProven already answers true inside a slot.
    Q_EMIT connectionProven(c);
    Q_EMIT seatChanged(seat);
}

void TabletDesk::pair(Connection c, const QJsonObject& message) {
    const QJsonValue seatValue = message.value(QStringLiteral("seat"));
    const QString code = message.value(QStringLiteral("code")).toString().trimmed();
    // A missing, non-numeric or fractional seat becomes 0, which setSeats never creates, so it
    // ends in the refusal below.
    const int number = seatValue.isDouble() ? seatValue.toInt() : 0;
    auto it = seats_.find(number);
    if (it == seats_.end()) {
        refuse(c, QStringLiteral("seat"), QStringLiteral("本考场没有这个席位，请核对席位号。"));
        return;
    }
    Seat& seat = it->second;
    // Taken seats are turned away before the guard is asked, so these attempts never count as
    // wrong codes. Past this point the seat is unpaired and holds a code to compare with.
    if (!seat.tokenHash.isEmpty()) {
        // A tablet that lost its token (cleared storage, another browser)
        // asks again; the scorer sees it and confirms by releasing the seat.
        if (!seat.repairAsked) {
            seat.repairAsked = true;
            Q_EMIT seatChanged(number);
        }
        refuse(c, QStringLiteral("seatTaken"),
               QStringLiteral("第%1席已有一台平板。如要换用这台，请评分员确认（解除该席位）后，再输入新的配对码。").arg(number));
        return;
    }
    const Link& link = links_[c];
    int wait = 0;
    switch (pairingGuard_.mayTry(link.address, clock_.now(), &wait)) {
    case PairingGuard::Verdict::AddressWaits:
        refuse(c, QStringLiteral("pairWait"), QStringLiteral("配对码输错次数过多，请%1秒后再试。").arg(wait));
        return;
    case PairingGuard::Verdict::RoomWaits:
        refuse(c, QStringLiteral("pairWait"), QStringLiteral("本考场的配对尝试过于频繁，请%1秒后再试。").arg(wait));
        return;
    case PairingGuard::Verdict::MayTry:
        break;
    }
    if (code.size() != kPairingCodeDigits || !sameSecret(code, seat.code)) {
        // Counted against the sender, never the seat: its code stays as shown.
        pairingGuard_.wrongCode(link.address, clock_.now());
        refuse(c, QStringLiteral("code"),
               QStringLiteral("配对码不对，请核对评分员屏幕上第%1席的配对码。").arg(number));
        return;
    }
    pairingGuard_.rightCode(link.address);
    // The plain token exists only here and in the reply; the desk keeps its hash. A tablet that
    // loses it cannot be sent it again and needs the seat released. The hash is stored before
    // attach, whose seatChanged signal then already shows the seat as paired.
    const QString token = randomHex(16);
    seat.tokenHash = sha256Hex(token);
    seat.code.clear();
    seat.unlocked = false;
    attach(c, number);
    reply(c, {{QStringLiteral("t"), QStringLiteral("paired")},
              {QStringLiteral("seat"), number},
              {QStringLiteral("token"), token}});
    Q_EMIT pairingsChanged();
}

void TabletDesk::resume(Connection c, const QJsonObject& message) {
    const QString token = message.value(QStringLiteral("token")).toString();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    int found = 0;
    if (hex.match(token).hasMatch()) {
        const QString hash = sha256Hex(token);
        // The walk does not stop at a match, so its length does not depend on which seat holds the
        // token. Unpaired seats have no hash and are passed over.
        for (const auto& [number, seat] : seats_)
            if (!seat.tokenHash.isEmpty() && sameSecret(seat.tokenHash, hash)) found = number;
    }
    if (!found) {
        // Seats and their token hashes are known from the program's start:
        // a token no seat holds was released (or its seat removed).
        refuse(c, QStringLiteral("revoked"),
               QStringLiteral("这台平板的配对已失效（可能已被评分员解除），请重新扫描或输入配对码。"));
        return;
    }
    attach(c, found);
    reply(c, {{QStringLiteral("t"), QStringLiteral("welcome")},
              {QStringLiteral("seat"), found},
              {QStringLiteral("unlocked"), seats_[found].unlocked}});
    if (seats_[found].unlocked) showTo(c, found);
}

void TabletDesk::unlock(Connection c, const QJsonObject& message) {
    const int number = links_.value(c).seat;
    if (!number) {
        refuse(c, QStringLiteral("notPaired"), QStringLiteral("这台平板还没有配对。"));
        return;
    }
    Seat& seat = seats_[number];
    const QDateTime now = clock_.now();
    if (seat.pinLockedUntil.isValid() && now < seat.pinLockedUntil) {
        // secsTo drops fractions of a second, so one is added to keep the page from retrying too
        // early: 12.4 seconds left are told as 13.
        refuse(c, QStringLiteral("pinLocked"),
               QStringLiteral("PIN输错次数过多，请%1秒后再试。").arg(now.secsTo(seat.pinLockedUntil) + 1));
        return;
    }
    if (pin_.isEmpty()) {
        refuse(c, QStringLiteral("noPin"), QStringLiteral("评分员尚未设定今天的PIN，请稍候。"));
        return;
    }
    if (!sameSecret(message.value(QStringLiteral("pin")).toString(), pin_)) {
        // The fifth wrong PIN starts the lockout but is still answered as a plain wrong PIN; the
        // wait is told on the next try. The count restarts at 0, so five new tries follow the
        // lockout.
        if (++seat.pinFailures >= kPinTries) {
            seat.pinFailures = 0;
            seat.pinLockedUntil = now.addSecs(kPinLockSeconds);
        }
        refuse(c, QStringLiteral("pin"), QStringLiteral("PIN不对，请重新输入。"));
        return;
    }
    seat.pinFailures = 0;
    seat.unlocked = true;
    reply(c, {{QStringLiteral("t"), QStringLiteral("unlocked")}});
    showTo(c, number);
    Q_EMIT seatChanged(number);
}

// Callers have already found that the id has no receipt, so each id enters receiptOrder once and
// the front is the oldest. Beyond the limit the oldest receipt goes, and a resend of it would be
// handled as new.
void TabletDesk::remember(Seat& seat, const QString& id, const QJsonObject& answer) {
    seat.receipts[id] = answer;
    seat.receiptOrder << id;
    while (seat.receiptOrder.size() > kReceiptsPerSeat) seat.receipts.erase(seat.receiptOrder.takeFirst());
}

void TabletDesk::submit(Connection c, const QJsonObject& message) {
    const int number = links_.value(c).seat;
    // This refusal leaves no receipt, so the page can send the same submission id again once it is
    // unlocked.
    if (!number || !seats_[number].unlocked) {
        refuse(c, QStringLiteral("locked"), QStringLiteral("请先配对并输入PIN。"));
        return;
    }
    Seat& seat = seats_[number];
    const QString id = message.value(QStringLiteral("id")).toString();
    if (!isSubmissionId(id)) {
        refuse(c, QStringLiteral("malformed"), QStringLiteral("消息格式不对，未处理。"));
        return;
    }
    // Looked up before any check of the current state: if the acknowledgement of a seal was lost,
    // the resend gets that acknowledgement again instead of being refused because the mark is now
    // sealed.
    if (auto receipt = seat.receipts.find(id); receipt != seat.receipts.end()) {
        reply(c, receipt->second);  // a resend: the same answer, nothing done twice
        return;
    }
    // Refusals given this way are remembered like acknowledgements. An id refused as sealed keeps
    // that answer even after a reopening, so a corrected or repeated attempt needs a new id.
    auto refuseSubmission = [&](const QString& code, const QString& text) {
        const QJsonObject answer{{QStringLiteral("t"), QStringLiteral("refused")},
                                 {QStringLiteral("code"), code},
                                 {QStringLiteral("message"), text},
                                 {QStringLiteral("id"), id}};
        remember(seat, id, answer);
        reply(c, answer);
    };
    // The isSet test matters: with no candidate open, both the key and the value read from a
    // message without one are empty and would compare equal.
    if (!candidate_.isSet() || message.value(QStringLiteral("key")).toString() != candidate_.key) {
        refuseSubmission(QStringLiteral("left"), QStringLiteral("评分员已离开这位考生，这份评分没有计入。"));
        return;
    }
    if (!candidate_.closedReason.isEmpty()) {
        refuseSubmission(QStringLiteral("published"), candidate_.closedReason);
        return;
    }
    const int items = int(candidate_.itemWeights.size());
    const QJsonArray array = message.value(QStringLiteral("marks")).toArray();
    QStringList marks;
    for (const QJsonValue& v : array) {
        // Stopping early leaves marks shorter than the array, which the size comparison below
        // turns into a refusal of the whole message; no part of it is applied.
        if (!v.isString() || v.toString().size() > 16) break;
        marks << normalisedMarkText(v.toString());
    }
    // One entry for the total plus one for each item: three items need four. The refusal names the
    // id but leaves no receipt, so the id stays usable.
    if (array.size() != items + 1 || marks.size() != array.size()) {
        refuse(c, QStringLiteral("malformed"), QStringLiteral("消息格式不对，未处理。"), id);
        return;
    }
    if (seat.mark.state == SeatMarkState::Sealed) {
        refuseSubmission(QStringLiteral("sealed"), QStringLiteral("评分已封存，不能再改；如需修改，请点“申请重开”。"));
        return;
    }
    const bool seal = message.value(QStringLiteral("seal")).toBool();
    // The marks go in as a single row, and x of a finding is the column: 0 is the total, 1 the
    // first item. Only the first finding is told to the judge.
    const MarkCheck check = checkMarks({marks}, items);
    auto fieldName = [&](int column) {
        return column == 0 ? QStringLiteral("总分") : candidate_.itemNames.value(column - 1);
    };
    if (!check.notNumbers.isEmpty()) {
        refuseSubmission(QStringLiteral("mark"), QStringLiteral("“%1”不是数字。").arg(fieldName(check.notNumbers[0].x())));
        return;
    }
    if (!check.outOfRange.isEmpty()) {
        refuseSubmission(QStringLiteral("mark"),
                         QStringLiteral("“%1”超出0到100的范围。").arg(fieldName(check.outOfRange[0].x())));
        return;
    }
    if (!check.smallerScale.isEmpty()) {
        refuseSubmission(QStringLiteral("mark"),
                         QStringLiteral("“%1”是十分制，另有要素是百分制，请统一。").arg(fieldName(check.smallerScale[0].x())));
        return;
    }
    if (seal) {
        QStringList missing;
        // The total is required only where there are no items. With items, each one must be
        // filled, and the total is worked out from them below.
        if (items == 0 && marks[0].isEmpty()) missing << fieldName(0);
        for (int k = 1; k <= items; ++k)
            if (marks[k].isEmpty()) missing << fieldName(k);
        if (!missing.isEmpty()) {
            refuseSubmission(QStringLiteral("incomplete"), QStringLiteral("还有未评的项目：%1。").arg(missing.join(QStringLiteral("、"))));
            return;
        }
    }
    // Item marks override the total the page sent. If all items are empty, the typed total is kept
    // in its normalised form.
    if (items > 0) marks[0] = judgeTotalText(marks, candidate_.itemWeights);
    bool anything = false;
    for (const QString& m : marks) anything = anything || !m.isEmpty();
    ++applied_;
    seat.mark.marks = marks;
    // An unsealed submission with every field empty puts the seat back to waiting, which is how a
    // judge withdraws a mark.
    seat.mark.state = seal ? SeatMarkState::Sealed : anything ? SeatMarkState::Entered : SeatMarkState::Waiting;
    if (seal) {
        seat.mark.sealedAt = clock_.now();
        seat.mark.reopenAsked = false;
    }
    const QJsonObject answer{{QStringLiteral("t"), QStringLiteral("ack")},
                             {QStringLiteral("id"), id},
                             {QStringLiteral("key"), candidate_.key},
                             {QStringLiteral("state"), stateName(seat.mark.state)},
                             {QStringLiteral("total"), judgeTotalText(marks, candidate_.itemWeights)}};
    remember(seat, id, answer);
    reply(c, answer);
    Q_EMIT seatChanged(number);
}

void TabletDesk::askReopen(Connection c) {
    const int number = links_.value(c).seat;
    if (!number || !seats_[number].unlocked) {
        refuse(c, QStringLiteral("locked"), QStringLiteral("请先配对并输入PIN。"));
        return;
    }
    // Asking changes only the flag: the mark stays sealed until the scorer calls reopen, which
    // clears the flag again.
    SeatMark& mark = seats_[number].mark;
    if (mark.state != SeatMarkState::Sealed) {
        refuse(c, QStringLiteral("notSealed"), QStringLiteral("评分尚未封存，可以直接修改。"));
        return;
    }
    mark.reopenAsked = true;
    reply(c, {{QStringLiteral("t"), QStringLiteral("reopenAsked")}});
    Q_EMIT reopenAsked(number);
    Q_EMIT seatChanged(number);
}

// Without a candidate the message carries just an empty key, which tells the page that nothing is
// open. Otherwise the seat must exist, since at throws for an unknown number. The seat's own marks
// go along, so a reloaded page gets back what was submitted.
QJsonObject TabletDesk::candidateMessage(int seatNumber) const {
    QJsonObject message{{QStringLiteral("t"), QStringLiteral("candidate")}, {QStringLiteral("key"), candidate_.key}};
    if (!candidate_.isSet()) return message;
    QJsonArray items;
    for (int k = 0; k < candidate_.itemNames.size(); ++k)
        items.append(QJsonObject{{QStringLiteral("name"), candidate_.itemNames[k]},
                                 {QStringLiteral("weight"), candidate_.itemWeights.value(k)}});
    const SeatMark& mark = seats_.at(seatNumber).mark;
    message.insert(QStringLiteral("subject"), candidate_.subject);
    message.insert(QStringLiteral("number"), candidate_.number);
    message.insert(QStringLiteral("items"), items);
    message.insert(QStringLiteral("state"), stateName(mark.state));
    message.insert(QStringLiteral("marks"), QJsonArray::fromStringList(mark.marks));
    message.insert(QStringLiteral("reopenAsked"), mark.reopenAsked);
    return message;
}

void TabletDesk::showTo(Connection c, int seat) {
    reply(c, candidateMessage(seat));
}

// The time appears only while the mark is sealed, because reopen clears it; after a second seal it
// is the later one. Two reopenings for 漏评 and 笔误 add "（重开2次：漏评；笔误）".
QString tabletMarkSource(int seat, const SeatMark& mark) {
    QString text = QStringLiteral("评委平板 第%1席").arg(seat);
    if (mark.sealedAt.isValid()) text += QStringLiteral(" %1封存").arg(mark.sealedAt.toString(QStringLiteral("hh:mm:ss")));
    if (!mark.reopenReasons.isEmpty())
        text += QStringLiteral("（重开%1次：%2）").arg(mark.reopenReasons.size()).arg(mark.reopenReasons.join(QStringLiteral("；")));
    return text;
}

}  // namespace kelvor
