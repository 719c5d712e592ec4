/*
 * Scales a subject's interview results so that rooms with strict or lenient marking become
 * comparable: each room's average is set against the mean of the room averages, and the resulting
 * coefficient multiplies the raw results. Stored candidates are reduced to raw results, turned
 * into room figures by a pure calculation, compared with what is stored, journalled, and finally
 * written together with new ranks. The rows in 二次平均系数 are the shared state that marks a subject as
 * balanced and remember which rooms took part, while 原始得分 keeps the unscaled result so that a
 * balancing can be repeated or undone. An explicit request refuses by throwing when it can't
 * balance; the automatic path run after changes balances, undoes or does nothing.
 */
#include "scoring/SecondAveraging.h"

#include "scoring/BalancingJournal.h"
#include "scoring/Marks.h"
#include "scoring/Publication.h"
#include "scoring/Ranking.h"
#include "store/Database.h"
#include "store/DbError.h"

#include <QMap>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace kelvor {

namespace {

DbError refused(const QString& message) { return DbError(message, DbError::Kind::Refused); }

// Four places match the rounding of averages and coefficients, so journal texts show the figures
// exactly as they are used in the arithmetic.
QString four(double value) { return QString::asprintf("%.4f", value); }

// One candidate of the subject as stored.
struct StoredCandidate {
    QString record;
    QString room;
    // 编号 of the results row, the key for ResultRewrite; `record` is the roster's 自动编号, which
    // identifies the candidate in the journal.
    qint64 row = 0;
    double final = 0.0;
    std::optional<double> raw;  // 原始得分
    double written = 0.0;
    double total = 0.0;
    // Without a stored 原始得分 the final result has never been scaled, so it is the raw one. Starting
    // from this value on each pass keeps coefficients from compounding: 90 turned into 80.24 is
    // balanced next time from 90 again.
    double rawResult() const { return raw.value_or(final); }
};

// The inner join leaves out roster entries that have no results row, so later checks on "all
// candidates" cover only those that have one. Room names are trimmed because they serve as
// grouping keys, and a stray space would split one room into two.
QVector<StoredCandidate> subjectCandidates(Database& db, const QString& code, const QString& subject) {
    Statement st = db.prepare(QStringLiteral(
        "select r.自动编号, coalesce(r.考场, ''), s.编号, s.最后得分, s.原始得分, s.笔试得分, s.总成绩 "
        "from 评委考生 r join 考生得分 s on s.面试代号=r.面试代号 and s.考生序号=r.自动编号 "
        "where r.面试代号=? and r.类别='考生' and r.考试科目=? order by r.序号, r.自动编号"));
    st.bind({code, subject});
    QVector<StoredCandidate> out;
    while (st.next()) {
        StoredCandidate c;
        c.record = st.text(0);
        c.room = st.text(1).trimmed();
        c.row = st.integer(2);
        c.final = st.real(3);
        // A null stays an empty optional, distinct from a stored 0, because writeResults compares
        // whether a raw value is present as well as its amount.
        if (!st.isNull(4)) c.raw = st.real(4);
        c.written = st.real(5);
        c.total = st.real(6);
        out.push_back(c);
    }
    return out;
}

QVector<CandidateRaw> rawsOf(const QVector<StoredCandidate>& candidates) {
    QVector<CandidateRaw> raws;
    for (const StoredCandidate& c : candidates) raws.push_back({c.record, c.room, c.rawResult()});
    return raws;
}

// The rooms' stored decisions: taking part or left out.
QHash<QString, bool> storedDecisions(Database& db, const QString& code, const QString& subject) {
    Statement st = db.prepare(QStringLiteral("select 考场, 参与 from 二次平均系数 where 面试代号=? and 考试科目=?"));
    st.bind({code, subject});
    // A room without a row gets no entry here, and computeBalance then decides it by its size.
    QHash<QString, bool> out;
    while (st.next()) out.insert(st.text(0), st.integer(1) != 0);
    return out;
}

// Replaces the subject's rows as a whole, so a room that has since disappeared leaves no row
// behind. The grand average and the time are repeated on each room's row, which is why
// storedBalance can take them from whichever row it reads last.
void storeBalance(Database& db, const SubjectBalance& balance) {
    db.exec(QStringLiteral("delete from 二次平均系数 where 面试代号=? and 考试科目=?"),
            {balance.interviewCode, balance.subject});
    Statement insert = db.prepare(QStringLiteral(
        "insert into 二次平均系数 (面试代号, 考试科目, 考场, 人数, 考场平均分, 总平均分, 系数, 参与, 计算时间) "
        "values (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const RoomBalance& room : balance.rooms) {
        insert.bind({balance.interviewCode, balance.subject, room.room, room.count, room.average, balance.grand,
                     room.coefficient, room.included ? 1 : 0, balance.time});
        insert.run();
    }
}

struct Weights {
    int interview = 0;
    int written = 0;
};

Weights weightsOf(Database& db, const QString& code) {
    Statement st = db.prepare(QStringLiteral("select 占分比, 笔试比 from 面试名称 where 面试代号=? limit 1"));
    st.bind({code});
    if (!st.next()) return {};
    return {int(st.integer(0)), int(st.integer(1))};
}

// Each candidate's target results: balanced ones (`balance` given) or the
// raw ones back, journalled (every changed candidate but the caller's) and
// returned for rewriteAndRerankSubject to write with the ranks they give.
QHash<qint64, ResultRewrite> writeResults(Database& db, const ChangeSource& change, const QString& code, const QString& subject,
                  const QVector<StoredCandidate>& candidates, const SubjectBalance* balance,
                  const QString& journalledByCaller, const PublishedChangeConsent* consent) {
    // Holds pointers into balance->rooms, which must stay unchanged while this map is in use. With
    // no balance the map is empty, every lookup gives null and each target falls back to the raw
    // result.
    QHash<QString, const RoomBalance*> rooms;
    if (balance)
        for (const RoomBalance& room : balance->rooms) rooms.insert(room.room, &room);
    const Weights weights = weightsOf(db, code);
    struct Target {
        // Points into `candidates`, which is not modified during the call, so the pointer stays
        // valid until the moves are built.
        const StoredCandidate* candidate;
        double final;
        QVariant raw;
        double total;
        QString coefficient;
    };
    // What each room's balanced results say of themselves, made once a room.
    QHash<QString, QString> balancedHow;
    for (auto it = rooms.cbegin(); it != rooms.cend(); ++it)
        balancedHow.insert(it.key(), QStringLiteral("%1 系数%2").arg(it.key(), four((*it)->coefficient)));
    const QString unbalancedHow = QStringLiteral("未参加平衡");
    QVector<Target> changed;
    for (const StoredCandidate& c : candidates) {
        const double raw = c.rawResult();
        const RoomBalance* room = rooms.value(c.room);
        // Only a positive raw result in a room that takes part is scaled. Anyone else, including a
        // candidate of a left-out room, has the raw result as the final one.
        const bool balanced = balance && raw > 0 && room && room->included;
        const double final = balanced ? balancedResult(raw, room->coefficient) : raw;
        // Under a balance the raw result is stored even for rooms left out; without one the column
        // is cleared. A value left in 原始得分 is what makes balanceIfDue put raw results back when no
        // balance is stored.
        const QVariant storedRaw = balance && raw > 0 ? QVariant(raw) : QVariant();
        // The weights are percentages: with 60 and 40, a final 80.24 and a written 70 give (4814.4
        // + 2800) / 100 = 76.144 before roundMark. A candidate without a positive raw result keeps
        // the stored total.
        const double total =
            raw > 0 ? roundMark((final * weights.interview + c.written * weights.written) / 100.0) : c.total;
        const bool rawSame = storedRaw.isValid() ? c.raw && *c.raw == raw : !c.raw;
        // A row already at its target is neither written nor journalled, so repeating a balancing
        // with unchanged input adds no journal entry.
        if (final == c.final && rawSame && total == c.total) continue;
        changed.push_back({&c, final, storedRaw, total, balanced ? balancedHow.value(c.room) : unbalancedHow});
    }
    QHash<qint64, ResultRewrite> rewrites;
    QVector<BalancingMove> moves;
    for (const Target& t : changed) {
        // The caller's own candidate is included here although it is skipped in `moves` below: its
        // row still has to be written, only its journal entry is made elsewhere.
        rewrites.insert(t.candidate->row, {t.final, t.raw, t.total});
        const StoredCandidate& c = *t.candidate;
        if (c.record == journalledByCaller) continue;  // its own row carries its result
        moves.push_back({c.record, {c.final, c.raw ? QVariant(*c.raw) : QVariant(), c.total, QString()},
                         {t.final, t.raw, t.total, t.coefficient}});
    }
    if (moves.isEmpty()) return rewrites;
    // One row for the balancing: the coefficients before and after and each moved result.
    const std::optional<SubjectBalance> previous = storedBalance(db, code, subject);
    // Copied so that only this journal entry carries the balancing's operation name; the caller's
    // source keeps its own.
    ChangeSource source = change;
    source.operation = balance ? QStringLiteral("二次平均（R=%1）").arg(four(balance->grand)) : QStringLiteral("取消二次平均");
    journalBalancing(db, source, code, subject, previous ? previous->text() : QString(), balance ? balance->text() : QString(),
                     moves, consent);
    return rewrites;
}

// Balances the subject with the given decisions, or puts its raw results
// back when fewer than two rooms take part.
void applyBalance(Database& db, const ChangeSource& change, const QString& code, const QString& subject,
                  int minRoomSize, const QHash<QString, bool>& decided, const QString& journalledByCaller,
                  const PublishedChangeConsent* consent) {
    // Read once and used both for the figures and for the rows to change, so the coefficients and
    // the results they produce come from the same data.
    const QVector<StoredCandidate> candidates = subjectCandidates(db, code, subject);
    SubjectBalance balance = computeBalance(rawsOf(candidates), minRoomSize, decided);
    balance.interviewCode = code;
    balance.subject = subject;
    balance.time = change.time;
    QHash<qint64, ResultRewrite> rewrites;
    // With a single room the grand average is that room's own average and its coefficient comes to
    // 1, so there is nothing to even out. In both branches writeResults runs before the stored
    // coefficients are deleted or replaced, because it reads them for the "before" side of the
    // journal.
    if (balance.includedRooms() < 2) {
        rewrites = writeResults(db, change, code, subject, candidates, nullptr, journalledByCaller, consent);
        db.exec(QStringLiteral("delete from 二次平均系数 where 面试代号=? and 考试科目=?"), {code, subject});
    } else {
        rewrites = writeResults(db, change, code, subject, candidates, &balance, journalledByCaller, consent);
        storeBalance(db, balance);
    }
    // Called even when `rewrites` is empty: the change that led here may have altered a result,
    // and the ranks must follow it.
    rewriteAndRerankSubject(db, code, subject, rewrites);
}

bool hasStoredBalance(Database& db, const QString& code, const QString& subject) {
    return db.scalar(QStringLiteral("select count(*) from 二次平均系数 where 面试代号=? and 考试科目=?"), {code, subject})
               .toInt() > 0;
}

}  // namespace

// An interview without a row gets the default settings, and a null or non-positive 考场最少人数 leaves
// the default room size in place.
BalancingSettings balancingSettings(Database& db, const QString& code) {
    Statement st = db.prepare(QStringLiteral("select 二次平均, 考场最少人数 from 面试名称 where 面试代号=? limit 1"));
    st.bind({code});
    BalancingSettings settings;
    if (!st.next()) return settings;
    settings.on = !st.isNull(0) && st.integer(0) != 0;
    if (!st.isNull(1) && st.integer(1) > 0) settings.minRoomSize = int(st.integer(1));
    return settings;
}

void setBalancingSettings(Database& db, const QString& code, const BalancingSettings& settings,
                          const ChangeSource& change) {
    Transaction tx(db);
    // Stored before the loop because balanceIfDue reads the settings back from the database to
    // choose between balancing and undoing. The room size is raised to at least 1.
    db.exec(QStringLiteral("update 面试名称 set 二次平均=?, 考场最少人数=? where 面试代号=?"),
            {settings.on ? 1 : 0, std::max(1, settings.minRoomSize), code});
    // Switched off, the balanced subjects take their raw results back;
    // switched on, the subjects whose candidates are all in are balanced now.
    Statement st = db.prepare(
        settings.on ? QStringLiteral("select distinct 考试科目 from 评委考生 where 面试代号=? and 类别='考生' and "
                                     "考试科目 is not null")
                    : QStringLiteral("select distinct 考试科目 from 二次平均系数 where 面试代号=?"));
    st.bind({code});
    // The names are collected before any subject is processed, since balanceIfDue deletes and
    // inserts rows in 二次平均系数, the table this query may be reading.
    QStringList subjects;
    while (st.next()) subjects << st.text(0);
    for (const QString& subject : subjects) balanceIfDue(db, change, code, subject);
    tx.commit();
}

// The figures are decimals (marks of two places, averages and
// coefficients of four), so the arithmetic is done on whole units of the
// last place and rounded half up, as a person checking the printed figures
// by hand would: 90 × 0.8915 = 80.235 gives 80.24.
namespace {

// Sums and products of units are taken wide: with the clamp below no
// figure a damaged file can hold overflows them.
using Wide = __int128;

// Marks lie from 0 to 100; a value far outside (only a damaged file holds
// one) is clamped, never turned into an undefined conversion.
qint64 units(double value, int places) {
    // The limit fits in qint64 and is represented exactly as a double, so the conversions below
    // are well defined. The comparison is negated on purpose: a NaN fails every comparison and so
    // lands in this branch.
    constexpr double kLimit = 1e15;
    const double scaled = value * std::pow(10.0, places);
    if (!(scaled < kLimit)) return qint64(kLimit);  // NaN too
    if (scaled < -kLimit) return -qint64(kLimit);
    // Rounding to the nearest unit removes binary noise: 0.29 * 100 is slightly below 29 as a
    // double, and truncation would give 28.
    return std::llround(scaled);
}

// a / b rounded half up, for a >= 0 and b > 0.
qint64 dividedRounded(Wide a, Wide b) { return qint64((2 * a + b) / (2 * b)); }

}  // namespace

double roundToFourDecimals(double value) { return double(units(value, 4)) / 10000.0; }

// The sum is taken in ten-thousandths and divided by the count: 250 over 3 is 2500000 / 3, rounded
// to 833333, which gives 83.3333. A count of 0 or less gives 0 instead of dividing by it.
double averageToFourDecimals(double sum, int count) {
    if (count <= 0) return 0.0;
    return double(dividedRounded(units(sum, 4), count)) / 10000.0;
}

// Adds exact hundredths and rounds once at the end: 85.5, 90.25 and 78 are 8550 + 9025 + 7800 =
// 25375, times 100 and over 3 gives 845833, so 84.5833. An empty room averages 0.
double roomAverage(const QVector<double>& rawResults) {
    if (rawResults.isEmpty()) return 0.0;
    Wide hundredths = 0;
    for (double r : rawResults) hundredths += units(r, 2);
    // Hundredths to ten-thousandths, over the count.
    return double(dividedRounded(hundredths * 100, rawResults.size())) / 10000.0;
}

// The mean of the room averages, not of the candidates, so a room of 5 weighs as much as a room of
// 30. Averages of 85 and 80 give 82.5.
double grandAverage(const QVector<double>& roomAverages) {
    Wide sum = 0;
    for (double a : roomAverages) sum += units(a, 4);
    return roomAverages.isEmpty() ? 0.0 : double(dividedRounded(sum, roomAverages.size())) / 10000.0;
}

// Both figures are in ten-thousandths, so their quotient has no scale; the extra factor 10000 puts
// it back into ten-thousandths. For a grand average of 82.5 and a room average of 85, 825000 *
// 10000 / 850000 rounds to 9706, a coefficient of 0.9706.
double balancingCoefficient(double grand, double average) {
    // Avoids a division by zero and leaves results unchanged, since 1 is the neutral coefficient.
    if (average <= 0) return 1.0;
    return double(dividedRounded(Wide(units(grand, 4)) * 10000, units(average, 4))) / 10000.0;
}

// A raw 85.5 with coefficient 0.9706 is 8550 * 9706 = 82986300, which divided by 10000 rounds to
// 8299 and gives 82.99.
double balancedResult(double raw, double coefficient) {
    // Hundredths times ten-thousandths: millionths, back to hundredths.
    const Wide product = Wide(units(raw, 2)) * units(coefficient, 4);
    return double(dividedRounded(product, 10000)) / 100.0;
}

int SubjectBalance::includedRooms() const {
    return int(std::count_if(rooms.cbegin(), rooms.cend(), [](const RoomBalance& r) { return r.included; }));
}

// Used as the before and after text of the journal entry, so it names every room, including those
// left out and why they have no coefficient.
QString SubjectBalance::text() const {
    QStringList parts{QStringLiteral("R=%1").arg(four(grand))};
    // The arguments are passed in one arg() call, which replaces all markers at once; with chained
    // calls a room name containing something like %2 would be filled in by the next argument.
    for (const RoomBalance& room : rooms)
        parts << (room.included    ? QStringLiteral("%1：%2人，平均%3，系数%4")
                                         .arg(room.room, QString::number(room.count), four(room.average), four(room.coefficient))
                  : room.count == 0 ? QStringLiteral("%1：考生均缺考，未参加平衡").arg(room.room)
                                    : QStringLiteral("%1：%2人，平均%3，未参加平衡")
                                          .arg(room.room, QString::number(room.count), four(room.average)));
    return parts.join(QStringLiteral("；"));
}

namespace {

// The value of a Chinese numeral (一, 十二, 二十三, 一百零五); -1 when it is none.
int chineseNumber(const QString& text) {
    static const QString digits = QStringLiteral("零一二三四五六七八九");
    // `current` holds a digit until a unit claims it, and a unit without a digit counts once, so
    // 十二 is 10 + 2. For 一百零五, 百 turns the 1 into 100, 零 sets `current` to 0 and 五 to 5, giving
    // 105.
    int total = 0, current = 0;
    for (const QChar c : text) {
        const int d = int(digits.indexOf(c == u'〇' ? u'零' : c == u'两' ? u'二' : c));
        if (d >= 0) {
            current = d;
        } else if (c == u'十') {
            total += (current == 0 ? 1 : current) * 10;
            current = 0;
        } else if (c == u'百') {
            total += (current == 0 ? 1 : current) * 100;
            current = 0;
        } else {
            return -1;
        }
    }
    return total + current;
}

bool isChineseNumeral(QChar c) { return QStringLiteral("零〇一二两三四五六七八九十百").contains(c); }

// A room name as runs of text and numbers (Arabic or Chinese): numbers
// compare by value, text by its characters.
struct NameRun {
    bool number = false;
    qint64 value = 0;
    QString text;
};
// Splits 第十二考场 into 第, 12 and 考场. Each branch consumes at least the character that selected it, so
// the loop always advances. Runs of digits are cut at 15 characters, which keeps the value within
// qint64; the remaining digits form another run.
QVector<NameRun> nameRuns(const QString& name) {
    QVector<NameRun> runs;
    for (qsizetype i = 0; i < name.size();) {
        qsizetype j = i;
        NameRun run;
        if (name[i].isDigit()) {
            while (j < name.size() && name[j].isDigit() && j - i < 15) ++j;
            run.number = true;
            run.value = name.mid(i, j - i).toLongLong();
        } else if (isChineseNumeral(name[i])) {
            while (j < name.size() && isChineseNumeral(name[j]) && j - i < 8) ++j;
            run.value = chineseNumber(name.mid(i, j - i));
            run.number = run.value >= 0;
            if (!run.number) run.text = name.mid(i, j - i);
        } else {
            while (j < name.size() && !name[j].isDigit() && !isChineseNumeral(name[j])) ++j;
            run.text = name.mid(i, j - i);
        }
        runs << run;
        i = j;
    }
    return runs;
}

}  // namespace

// Compares run by run, so 第2考场 comes before 第10考场 although plain text order would reverse them.
bool roomBefore(const QString& a, const QString& b) {
    const QVector<NameRun> x = nameRuns(a), y = nameRuns(b);
    for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (x[i].number && y[i].number) {
            if (x[i].value != y[i].value) return x[i].value < y[i].value;
        } else if (x[i].number != y[i].number) {
            return x[i].number;  // a number before text
        } else if (x[i].text != y[i].text) {
            return x[i].text < y[i].text;
        }
    }
    // All shared runs are equal here, so the name with fewer runs goes first. Names such as 第2考场
    // and 第二考场 have equal runs throughout; the plain comparison then gives them a fixed order, and
    // only identical names tie.
    if (x.size() != y.size()) return x.size() < y.size();
    return a < b;
}

// Works on its arguments alone, without the database, so a plan, a check and a real balancing
// share the same figures. It takes two passes because a coefficient needs the grand average of all
// rooms taking part: averages of 85 and 80 give 82.5, then 0.9706 and 1.0313 (1.03125 rounded half
// up).
SubjectBalance computeBalance(const QVector<CandidateRaw>& candidates, int minRoomSize,
                              const QHash<QString, bool>& decided) {
    // Every room of the subject, one whose candidates were all absent too
    // (listed, never taking part); in the order people count rooms.
    QMap<QString, QVector<double>> byRoom;
    for (const CandidateRaw& c : candidates) {
        if (c.room.isEmpty()) continue;
        // operator[] creates the room's entry before the result is looked at; this is what lists a
        // room in which nobody has a positive result.
        QVector<double>& raws = byRoom[c.room];
        if (c.raw > 0) raws.push_back(c.raw);
    }
    QStringList names = byRoom.keys();
    std::stable_sort(names.begin(), names.end(), roomBefore);
    SubjectBalance balance;
    QVector<double> averages;
    for (const QString& name : names) {
        RoomBalance room;
        room.room = name;
        room.count = int(byRoom[name].size());
        room.average = roomAverage(byRoom[name]);
        // A decision overrides the size rule in both directions, but no decision can bring in a
        // room without results. With a minimum of 5, a room of 3 takes part only if it was decided
        // so.
        room.included = room.count > 0 && (decided.contains(room.room) ? decided.value(room.room) : room.count >= minRoomSize);
        if (room.included) averages.push_back(room.average);
        balance.rooms.push_back(room);
    }
    balance.grand = grandAverage(averages);
    for (RoomBalance& room : balance.rooms)
        room.coefficient = room.included ? balancingCoefficient(balance.grand, room.average) : 1.0;
    return balance;
}

QVector<CandidateRaw> subjectRaws(Database& db, const QString& code, const QString& subject) {
    return rawsOf(subjectCandidates(db, code, subject));
}

QStringList balanceDifferences(Database& db, const QString& code, const QString& subject) {
    const std::optional<SubjectBalance> stored = storedBalance(db, code, subject);
    if (!stored) return {};
    QHash<QString, bool> decided;
    for (const RoomBalance& room : stored->rooms) decided.insert(room.room, room.included);
    // The stored decisions are repeated so that only the figures can differ. The minimum of 1
    // matters only for a room with results but no stored row: it takes part and can shift the
    // recomputed grand average.
    const SubjectBalance again = computeBalance(subjectRaws(db, code, subject), 1, decided);
    QStringList out;
    // Half a unit of the fourth place: figures rounded to four places either agree up to binary
    // noise or differ by at least 0.0001.
    if (std::abs(again.grand - stored->grand) > 5e-5)
        out << QStringLiteral("二次平均的总平均成绩存为%1，重算为%2").arg(four(stored->grand), four(again.grand));
    for (const RoomBalance& room : stored->rooms) {
        const auto it = std::find_if(again.rooms.cbegin(), again.rooms.cend(),
                                     [&](const RoomBalance& r) { return r.room == room.room; });
        // A stored room that no longer has candidates is compared as if it had the neutral
        // coefficient.
        const double coefficient = it == again.rooms.cend() ? 1.0 : it->coefficient;
        if (room.included && std::abs(coefficient - room.coefficient) > 5e-5)
            out << QStringLiteral("%1：二次平均系数存为%2，重算为%3").arg(room.room, four(room.coefficient), four(coefficient));
    }
    return out;
}

// Only reads, so it can be shown before anything is decided; balanceSubject uses the same plan for
// its refusals.
BalancingPlan planBalancing(Database& db, const QString& code, const QString& subject) {
    BalancingPlan plan;
    const BalancingSettings settings = balancingSettings(db, code);
    plan.balancingOn = settings.on;
    plan.minRoomSize = settings.minRoomSize;
    const QVector<StoredCandidate> candidates = subjectCandidates(db, code, subject);
    for (const StoredCandidate& c : candidates) {
        // The two counts don't overlap: a candidate without a result is not checked for a room,
        // because only results need one to be balanced.
        if (c.rawResult() <= 0)
            ++plan.withoutResult;
        else if (c.room.isEmpty())
            ++plan.withoutRoom;
    }
    // No decisions are passed, so `included` reflects room size alone, not what an earlier
    // balancing stored.
    plan.balance = computeBalance(rawsOf(candidates), settings.minRoomSize);
    plan.balance.interviewCode = code;
    plan.balance.subject = subject;
    for (const RoomBalance& room : plan.balance.rooms)
        if (room.count > 0 && room.count < settings.minRoomSize) plan.smallRooms << room.room;
    return plan;
}

SubjectBalance balanceSubject(Database& db, const ChangeSource& change, const QString& code, const QString& subject,
                              const QStringList& smallRoomsKept, const PublishedChangeConsent* consent) {
    Transaction tx(db);
    // Planned inside the transaction, so that the refusals below and the balancing itself belong
    // to one unit of work.
    const BalancingPlan plan = planBalancing(db, code, subject);
    if (!plan.balancingOn)
        throw refused(QStringLiteral("这场面试没有打开“二次平均”，请先在面试设置中打开。"));
    if (plan.withoutRoom > 0)
        throw refused(QStringLiteral("科目“%1”有%2位已有成绩的考生没有填写考场，不能进行二次平均。请先在人员管理中填写考场。")
                          .arg(subject, QString::number(plan.withoutRoom)));
    // Gives every listed room an explicit decision, so the size rule has nothing left to decide in
    // applyBalance. The decisions are stored as 参与, and later automatic runs reuse them, including
    // a small room that was kept.
    QHash<QString, bool> decided;
    for (const RoomBalance& room : plan.balance.rooms)
        decided.insert(room.room, room.count > 0 && (room.count >= plan.minRoomSize || smallRoomsKept.contains(room.room)));
    // Refusing here matters because applyBalance, given fewer than two rooms, would put the raw
    // results back and delete the stored coefficients, whereas the message promises unchanged
    // results.
    const int taking = int(std::count(decided.cbegin(), decided.cend(), true));
    if (taking < 2)
        throw refused(QStringLiteral("科目“%1”只有%2个考场参加平衡，二次平均需要两个或更多考场；成绩保持不变。")
                          .arg(subject, QString::number(taking)));
    applyBalance(db, change, code, subject, plan.minRoomSize, decided, QString(), consent);
    std::optional<SubjectBalance> stored = storedBalance(db, code, subject);
    tx.commit();
    return stored.value_or(SubjectBalance{});
}

// A stored balance counts even with the setting off, because the next balanceIfDue still has to
// undo it.
bool balancingApplies(Database& db, const QString& code, const QString& subject) {
    return hasStoredBalance(db, code, subject) || balancingSettings(db, code).on;
}

// Returns true when it has rewritten and ranked the subject, and false when the ranking is left to
// the caller. It opens no transaction itself, so the caller should hold one: results, coefficients
// and ranks are changed by separate statements.
bool balanceIfDue(Database& db, const ChangeSource& change, const QString& code, const QString& subject,
                  const QString& journalledByCaller, const PublishedChangeConsent* consent) {
    const BalancingSettings settings = balancingSettings(db, code);
    if (hasStoredBalance(db, code, subject)) {
        if (settings.on)
            applyBalance(db, change, code, subject, settings.minRoomSize, storedDecisions(db, code, subject),
                         journalledByCaller, consent);
        else {
            // The results are worked out and journalled before the delete, as writeResults reads
            // the old coefficients from the rows about to go.
            const QHash<qint64, ResultRewrite> rewrites =
                writeResults(db, change, code, subject, subjectCandidates(db, code, subject), nullptr, journalledByCaller, consent);
            db.exec(QStringLiteral("delete from 二次平均系数 where 面试代号=? and 考试科目=?"), {code, subject});
            rewriteAndRerankSubject(db, code, subject, rewrites);
        }
        return true;
    }
    if (settings.on) {
        const QVector<StoredCandidate> candidates = subjectCandidates(db, code, subject);
        // A first automatic balancing waits for everyone: a single candidate with a raw result of
        // 0 or no room holds it back, and it then takes an explicit balanceSubject call. An empty
        // subject is excluded because all_of is true for an empty range.
        const bool allIn = !candidates.isEmpty() &&
                           std::all_of(candidates.cbegin(), candidates.cend(), [](const StoredCandidate& c) {
                               return c.rawResult() > 0 && !c.room.isEmpty();
                           });
        // Tested beforehand because applyBalance would otherwise take its undo path; with too few
        // rooms, control goes on to the check for leftover raw results.
        if (allIn && computeBalance(rawsOf(candidates), settings.minRoomSize).includedRooms() >= 2) {
            applyBalance(db, change, code, subject, settings.minRoomSize, {}, journalledByCaller, consent);
            return true;
        }
    }
    // Results another room balanced arrive with their raw ones: unbalanced
    // here, they take their raw results back.
    if (db.scalar(QStringLiteral("select count(*) from 考生得分 s join 评委考生 r on r.面试代号=s.面试代号 and "
                                 "r.自动编号=s.考生序号 where s.面试代号=? and r.考试科目=? and s.原始得分 is not null"),
                  {code, subject})
            .toInt() == 0)
        return false;
    rewriteAndRerankSubject(
        db, code, subject,
        writeResults(db, change, code, subject, subjectCandidates(db, code, subject), nullptr, journalledByCaller, consent));
    return true;
}

// Ensures the subject is ranked exactly once, since a true return means the ranks were already
// written with the results.
void rankAndBalanceSubject(Database& db, const ChangeSource& change, const QString& code, const QString& subject,
                           const QString& journalledByCaller, const PublishedChangeConsent* consent) {
    if (!balanceIfDue(db, change, code, subject, journalledByCaller, consent)) rerankSubject(db, code, subject);
}

// An empty optional means the subject is not balanced. Rooms are sorted again after reading
// because the database orders names as text, while the listing follows roomBefore.
std::optional<SubjectBalance> storedBalance(Database& db, const QString& code, const QString& subject) {
    Statement st = db.prepare(QStringLiteral(
        "select 考场, 人数, 考场平均分, 总平均分, 系数, 参与, 计算时间 from 二次平均系数 "
        "where 面试代号=? and 考试科目=? order by 考场"));
    st.bind({code, subject});
    SubjectBalance balance;
    balance.interviewCode = code;
    balance.subject = subject;
    while (st.next()) {
        // The select order differs from the field order: column 3 is the grand average, which
        // belongs to the whole balance, so the room's coefficient comes from column 4.
        balance.rooms.push_back({st.text(0), int(st.integer(1)), st.real(2), st.real(4), st.integer(5) != 0});
        balance.grand = st.real(3);
        balance.time = st.text(6);
    }
    if (balance.rooms.isEmpty()) return std::nullopt;
    std::stable_sort(balance.rooms.begin(), balance.rooms.end(),
                     [](const RoomBalance& a, const RoomBalance& b) { return roomBefore(a.room, b.room); });
    return balance;
}

QVector<SubjectBalance> storedBalances(Database& db, const QString& code) {
    Statement st = db.prepare(
        QStringLiteral("select distinct 考试科目 from 二次平均系数 where 面试代号=? order by 考试科目"));
    st.bind({code});
    QStringList subjects;
    while (st.next()) subjects << st.text(0);
    QVector<SubjectBalance> out;
    for (const QString& subject : subjects)
        if (std::optional<SubjectBalance> b = storedBalance(db, code, subject)) out.push_back(*b);
    return out;
}

}  // namespace kelvor
