/*
 * Draws examiners into the seats of an interview's rooms and stores the result. examinerList and
 * examinerRooms supply the people and the rooms, examinerDrawProblems reports what keeps them from
 * fitting together, drawExaminers computes an unsigned record without touching the database, and
 * storeExaminers completes, signs and journals it. mayJudge is the avoidance rule behind both the
 * test and the draw. The result depends on the order of examiners and rooms and on the order in
 * which numbers are taken from the DrawStream, so a change to either can give other results for
 * the same seed.
 */
#include "lots/ExaminerDraw.h"

#include "lots/DrawProcedure.h"
#include "scoring/JournalChain.h"
#include "scoring/Publication.h"
#include "store/Database.h"

#include <QCollator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <bit>
#include <functional>

namespace kelvor {

namespace {

DbError refused(const QString& text) { return DbError(text, DbError::Kind::Refused); }

constexpr int kMostRoomsForSubsets = 16;  // 65,535 subsets at most
constexpr int kMostProblemLines = 6;

// storeExaminers takes this text apart again to get the room and seat, so both must change
// together.
QString seatPlace(const QString& room, int seat) { return QStringLiteral("%1 第%2席").arg(room).arg(seat); }

QString roomsText(const QVector<ExaminerRoom>& rooms, const QVector<int>& chosen) {
    QStringList names;
    for (const int r : chosen) names << rooms[r].room;
    return names.join(QStringLiteral("、"));
}

// Whether the examiners allowed somewhere in `subset` of the rooms are fewer than their seats.
bool tooFew(const QVector<QVector<bool>>& allowed, int subset, int roomCount, int seats, int* available) {
    int count = 0;
    // Each examiner counts once, however many of the rooms they may sit in: for two rooms of 5
    // seats, 10 different people are needed.
    for (const QVector<bool>& examiner : allowed) {
        for (int r = 0; r < roomCount; ++r)
            if ((subset >> r & 1) && examiner[r]) {
                ++count;
                break;
            }
    }
    *available = count;
    return count < seats * std::popcount(unsigned(subset));
}

}  // namespace

QVector<ExaminerRoom> examinerRooms(Database& db, const QString& code) {
    Statement st = db.prepare(QStringLiteral(
        "select distinct 考场, coalesce(考试科目, ''), coalesce(报考单位, '') from 评委考生 "
        "where 面试代号=? and 类别='考生' and coalesce(考场, '')<>''"));
    st.bind({code});
    QVector<ExaminerRoom> rooms;
    while (st.next()) {
        const QString room = st.text(0);
        auto at = std::find_if(rooms.begin(), rooms.end(), [&room](const ExaminerRoom& r) { return r.room == room; });
        if (at == rooms.end()) at = rooms.insert(rooms.end(), ExaminerRoom{room, {}, {}});
        if (!st.text(1).isEmpty() && !at->posts.contains(st.text(1))) at->posts << st.text(1);
        if (!st.text(2).trimmed().isEmpty() && !at->units.contains(st.text(2).trimmed())) at->units << st.text(2).trimmed();
    }
    QCollator numeric(QLocale(QLocale::Chinese, QLocale::China));
    numeric.setNumericMode(true);
    std::sort(rooms.begin(), rooms.end(),
              [&numeric](const ExaminerRoom& a, const ExaminerRoom& b) { return numeric.compare(a.room, b.room) < 0; });
    for (ExaminerRoom& r : rooms) {
        std::sort(r.posts.begin(), r.posts.end());
        std::sort(r.units.begin(), r.units.end());
    }
    return rooms;
}

bool mayJudge(const Examiner& examiner, const ExaminerRoom& room) {
    // Units are compared as whole strings, which is why examinerRooms and examinerList both trim
    // them. An examiner with no unit is barred only by declared conflicts.
    if (!examiner.unit.isEmpty() && room.units.contains(examiner.unit)) return false;
    for (const QString& c : examiner.conflicts)
        if (room.posts.contains(c) || room.units.contains(c)) return false;
    return true;
}

QStringList examinerDrawProblems(const QVector<Examiner>& examiners, const QVector<ExaminerRoom>& rooms, int seats) {
    QStringList problems;
    if (rooms.isEmpty()) return {QStringLiteral("考生还没有分配考场，请先“分配考场”。")};
    QSet<QString> names;
    for (const Examiner& e : examiners) {
        // The record's two orders hold names alone, so two people of one name could not be told
        // apart there.
        if (names.contains(e.name))
            problems << QStringLiteral("考官名单中“%1”出现了不止一次，请加以区分（例如在姓名后加单位）。").arg(e.name);
        names.insert(e.name);
    }
    const int roomCount = int(rooms.size());
    const int needed = seats * roomCount;
    if (examiners.size() < needed)
        return problems << QStringLiteral("需要%1位考官（%2个考场×每场%3位），名单上只有%4位。")
                               .arg(needed).arg(roomCount).arg(seats).arg(examiners.size());
    QVector<QVector<bool>> allowed;
    for (const Examiner& e : examiners) {
        QVector<bool> row;
        for (const ExaminerRoom& r : rooms) row << mayJudge(e, r);
        allowed << row;
    }
    // Hall's condition: every set of rooms needs as many allowed examiners as
    // its seats. The smallest failing sets are named (a set holding one named
    // already is not named again).
    QVector<int> subsets;
    // Above 16 rooms only single rooms are tested. A shortage shared by several rooms then shows
    // up in drawExaminers, which returns nothing when a seat cannot be filled.
    if (roomCount <= kMostRoomsForSubsets) {
        // Bit r of a subset stands for rooms[r]. For three rooms the sort gives 1, 2, 4, 3, 5, 6,
        // 7, so single rooms come before the pairs that contain them.
        for (int s = 1; s < (1 << roomCount); ++s) subsets << s;
        std::stable_sort(subsets.begin(), subsets.end(),
                         [](int a, int b) { return std::popcount(unsigned(a)) < std::popcount(unsigned(b)); });
    } else {
        for (int r = 0; r < roomCount; ++r) subsets << (1 << r);
    }
    QVector<int> named;
    for (const int s : std::as_const(subsets)) {
        if (problems.size() >= kMostProblemLines) break;
        // True when n lies wholly within s: once the first room (binary 001) is named, 011, 101
        // and 111 are passed over.
        if (std::any_of(named.begin(), named.end(), [s](int n) { return (n & s) == n; })) continue;
        int available = 0;
        if (!tooFew(allowed, s, roomCount, seats, &available)) continue;
        named << s;
        QVector<int> chosen;
        for (int r = 0; r < roomCount; ++r)
            if (s >> r & 1) chosen << r;
        problems << (chosen.size() == 1
                         ? QStringLiteral("%1需要%2位考官，能安排到该考场的只有%3位（其余考官与该考场的职位或单位须回避）。")
                               .arg(roomsText(rooms, chosen)).arg(seats).arg(available)
                         : QStringLiteral("%1合计需要%2位考官，能安排到这些考场的只有%3位（其余考官须回避）。")
                               .arg(roomsText(rooms, chosen)).arg(seats * chosen.size()).arg(available));
    }
    return problems;
}

std::optional<DrawRecord> drawExaminers(const QString& interview, const QVector<Examiner>& examiners,
                                        const QVector<ExaminerRoom>& rooms, int seats, const QByteArray& seed,
                                        const QString& digits) {
    // `seats` must be at least 1: allowedAt divides by it and the chief is drawn below it.
    if (seats < 1 || !examinerDrawProblems(examiners, rooms, seats).isEmpty()) return std::nullopt;
    DrawStream stream(seed, digits);
    const QVector<int> drawn = shuffledOrder(int(examiners.size()), stream);
    const int seatCount = seats * int(rooms.size());
    // Two views of one placement, -1 meaning free; they must be changed together. Seats run on
    // through the rooms: with 3 seats each, seat 7 is the second place in rooms[2].
    QVector<int> examinerAt(seatCount, -1), seatOf(examiners.size(), -1);
    auto allowedAt = [&](int e, int seat) { return mayJudge(examiners[e], rooms[seat / seats]); };
    // Finds an examiner for the seat, moving placed ones if needed. Say X may sit in both rooms, Y
    // only in the first, with one seat each: X has seat 0 and seat 1 finds nobody free. The search
    // takes X, asks for another examiner for seat 0, gets Y, and X moves to seat 1. `visited`
    // keeps an examiner from being tried twice in one search, so it ends.
    std::function<bool(int, QVector<bool>&)> augment = [&](int seat, QVector<bool>& visited) {
        for (const int e : drawn) {
            if (visited[e] || !allowedAt(e, seat)) continue;
            visited[e] = true;
            // When the inner call succeeds, the old seat already has its new examiner, so no seat
            // is left empty.
            if (seatOf[e] < 0 || augment(seatOf[e], visited)) {
                examinerAt[seat] = e;
                seatOf[e] = seat;
                return true;
            }
        }
        return false;
    };
    for (int seat = 0; seat < seatCount; ++seat) {
        // Free examiners come first; augment alone might move a placed one although somebody was
        // free.
        for (const int e : drawn)
            if (seatOf[e] < 0 && allowedAt(e, seat)) {
                examinerAt[seat] = e;
                seatOf[e] = seat;
                break;
            }
        if (examinerAt[seat] >= 0) continue;
        QVector<bool> visited(examiners.size(), false);
        if (!augment(seat, visited)) return std::nullopt;  // Hall's condition held: not reached
    }
    DrawRecord record;
    record.interview = interview;
    record.kind = kExaminerDrawKind;
    record.way = DrawWay::Drawn;
    record.seed = seedText(seed);
    record.commitment = drawCommitment(seed);
    record.digits = digits;
    QStringList roomNames;
    for (const ExaminerRoom& r : rooms) roomNames << r.room;
    record.subject = roomNames.join(QStringLiteral("、"));
    for (const Examiner& e : examiners) record.startingOrder << e.name;
    for (const int e : drawn) record.shuffledOrder << examiners[e].name;
    for (int r = 0; r < rooms.size(); ++r) {
        // One number per room, taken after the shuffle and in room order; it counts from 0, so 2
        // makes the examiner in the third seat the chief.
        const int chief = int(stream.below(quint64(seats)));
        for (int k = 0; k < seats; ++k) {
            const Examiner& e = examiners[examinerAt[r * seats + k]];
            record.results.push_back({seatPlace(rooms[r].room, k + 1), e.name, e.unit,
                                      {k == chief ? QStringLiteral("主考官") : QString()}});
        }
    }
    return record;
}

QVector<Examiner> examinerList(const QVector<QStringList>& rows, QStringList* problems) {
    QVector<Examiner> out;
    if (rows.isEmpty()) {
        *problems << QStringLiteral("考官名单是空的。");
        return out;
    }
    const QStringList heading = rows.first();
    auto column = [&heading](const QStringList& names) {
        for (int c = 0; c < heading.size(); ++c)
            if (names.contains(heading[c].trimmed())) return c;
        return -1;
    };
    const int name = column({QStringLiteral("姓名"), QStringLiteral("考官姓名"), QStringLiteral("考官")});
    const int unit = column({QStringLiteral("单位"), QStringLiteral("工作单位"), QStringLiteral("所在单位")});
    const int conflicts = column({QStringLiteral("回避"), QStringLiteral("回避单位"), QStringLiteral("回避职位"),
                                  QStringLiteral("回避单位或职位")});
    if (name < 0) {
        *problems << QStringLiteral("考官名单的第一行没有“姓名”一栏。");
        return out;
    }
    static const QRegularExpression separators(QStringLiteral("[、，,;；/\\s]+"));
    for (int r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        if (std::all_of(row.begin(), row.end(), [](const QString& c) { return c.trimmed().isEmpty(); })) continue;
        Examiner e{row.value(name).trimmed(), unit >= 0 ? row.value(unit).trimmed() : QString(), {}};
        // r + 1 counts the heading as row 1, so rows[3] is reported as row 4; the remaining rows
        // are still read.
        if (e.name.isEmpty()) {
            *problems << QStringLiteral("第%1行没有姓名。").arg(r + 1);
            continue;
        }
        if (conflicts >= 0) e.conflicts = row.value(conflicts).split(separators, Qt::SkipEmptyParts);
        out << e;
    }
    return out;
}

// Returns the reason consent is needed, or an empty string. storeExaminers asks again inside its
// transaction, so marks entered since a caller's earlier question still count.
QString examinerDrawNeedsConsent(Database& db, const QString& code) {
    if (!lastJournalEvent(db, kExaminerDrawOperation, code, QString()).isEmpty()) return QStringLiteral("考官已经抽过签");
    if (db.scalar(QStringLiteral("select 1 from 考官打分 where 面试代号=? and 面试总分>0 limit 1"), {code}).isValid())
        return QStringLiteral("已有考生评了分");
    return QString();
}

DrawRecord storeExaminers(Database& db, const QString& code, DrawRecord record, const QString& supervisor,
                          const ChangeSource& change, const QByteArray& signingSeed, const PublishedChangeConsent* consent) {
    Transaction tx(db);
    const QString needs = examinerDrawNeedsConsent(db, code);
    if (!needs.isEmpty() && !consent)
        throw refused(needs + QStringLiteral("，重新安排考官需要主考官和监督员的PIN及原因。"));
    QStringList rooms;
    for (const ExaminerRoom& r : examinerRooms(db, code)) rooms << r.room;
    // drawExaminers joined the room names in the same order and with the same separator, so a room
    // added, removed or renamed since then shows as a difference.
    if (rooms.join(QStringLiteral("、")) != record.subject)
        throw refused(QStringLiteral("考场在抽签期间变了，请重新抽签。"));
    // These three fields are part of the signed text, so they are set before signing. The head is
    // read before journalEvent below, so it is the one from before this draw's own entry.
    record.time = change.time;
    record.supervisor = supervisor;
    record.journalHead = currentJournalHead(db).text();
    // An empty signing seed leaves the record unsigned; only a failed signing is an error.
    if (!signingSeed.isEmpty() && !signDrawRecord(&record, signingSeed))
        throw DbError(QStringLiteral("无法给抽签记录签名。"), DbError::Kind::Engine);
    db.exec(QStringLiteral("delete from 考场考官 where 面试代号=?"), {code});
    for (const DrawResultLine& line : std::as_const(record.results)) {
        // For "第1考场 第3席" the last " 第" is at 4: left(4) is the room, and mid(6) without its final
        // character is 3. The last match is used because a room's name may contain the same text.
        const qsizetype at = line.place.lastIndexOf(QStringLiteral(" 第"));
        const QString room = line.place.left(at);
        const int seat = line.place.mid(at + 2).chopped(1).toInt();
        db.exec(QStringLiteral("insert into 考场考官 (面试代号, 考场, 座位, 姓名, 单位, 主考官) values (?, ?, ?, ?, ?, ?)"),
                {code, room, seat, line.entry, line.name, line.more.value(0) == QStringLiteral("主考官") ? 1 : 0});
    }
    QJsonObject o{{QStringLiteral("抽签记录"), drawRecordCode(record)}};
    if (consent) o.insert(QStringLiteral("改动原因"), consent->journalText());
    // examinerDrawNeedsConsent looks for this operation, so the caller's own must not be kept.
    ChangeSource drawnHere = change;
    drawnHere.operation = kExaminerDrawOperation;
    journalEvent(db, drawnHere, code, QString(), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    tx.commit();
    return record;
}

QVector<SeatedExaminer> roomExaminers(Database& db, const QString& code, const QString& room) {
    Statement st = db.prepare(QStringLiteral(
        "select 座位, 姓名, coalesce(单位, ''), 主考官 from 考场考官 where 面试代号=? and 考场=? order by 座位"));
    st.bind({code, room});
    QVector<SeatedExaminer> out;
    while (st.next()) out.push_back({int(st.integer(0)), st.text(1), st.text(2), st.integer(3) != 0});
    return out;
}

}  // namespace kelvor
