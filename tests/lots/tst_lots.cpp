// Lots: the draw procedure against its published test vectors (also through
// kelvor-verify), the signed record's code, typed lots' problems, and an
// order stored with its journal row, on both engines.
#include "lots/DrawProcedure.h"
#include "lots/DrawRecord.h"
#include "lots/ExaminerDraw.h"
#include "lots/OrderDraw.h"
#include "lots/RoomAssignment.h"
#include "roster/Roster.h"
#include "exchange/CandidateWorkbook.h"
#include "scoring/Journal.h"
#include "scoring/Publication.h"
#include "results/PanelReport.h"
#include "sheets/SheetSeal.h"
#include "support/InterviewFixture.h"
#include "support/Refusal.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvor;
using kelvor::test::InterviewFixture;
using kelvor::test::refusal;

namespace {

// The 32 bytes 00 to 1f. The expected orders and the commitment below hold for exactly this seed,
// so changing a byte invalidates them all.
const QByteArray kSeed = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// The private half of a signing key; tests obtain the matching public half with sealPublicKey().
const QByteArray kSigningSeed(32, '\x07');

// A01 to A10, padded to two digits. The published orders depend on these exact names and on this
// starting order.
QStringList tenEntries() {
    QStringList out;
    for (int i = 1; i <= 10; ++i) out << QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0'));
    return out;
}

// The source recorded with a change. The caller chooses the time, so the stored rows do not depend
// on the clock.
ChangeSource at(const QString& time) { return {time, QStringLiteral("本机"), QStringLiteral("抽签定序")}; }

}  // namespace

// Pure draw computations are tested first and the database tests build on them. Each database test
// creates its own InterviewFixture, so a stored draw in one cannot make another ask for consent.
class TestLots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void procedureVectors_data();
    void procedureVectors();
    void shuffleIsAPermutation();
    void recordCodeRoundTrip();
    void forgedRecordsAreNamed();
    void typedLotProblems_data();
    void typedLotProblems();
    void orderStoredAndJournalled();
    void roomsByPost_data();
    void roomsByPost();
    void roomsStoredUnlessMarked();
    void examinerConstraintsThatCannotBeMet_data();
    void examinerConstraintsThatCannotBeMet();
    void examinersDrawnWithAvoidance();
    void examinerListRead();
    void examinersStoredAndReportedPerRoom();
};

// Both rows use the same seed and the same entries, so the difference between the orders comes
// from the supervisor's digits alone.
void TestLots::procedureVectors_data() {
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("order");
    QTest::newRow("no digits") << QString() << QStringLiteral("A01 A03 A05 A08 A07 A06 A02 A10 A04 A09");
    QTest::newRow("digits 2718") << QStringLiteral("2718") << QStringLiteral("A04 A03 A09 A06 A01 A10 A07 A02 A08 A05");
}

// The vectors docs/lots.md publishes, recomputed here and by kelvor-verify.
void TestLots::procedureVectors() {
    QFETCH(QString, digits);
    QFETCH(QString, order);
    // The commitment depends on the seed and not on the digits, so it is the same for both rows.
    // It can therefore be announced before the digits are chosen.
    QCOMPARE(drawCommitment(kSeed), QStringLiteral("630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd"));
    QCOMPARE(shuffled(tenEntries(), kSeed, digits).join(QLatin1Char(' ')), order);

    // The second half runs the separate verifier program on the same input, so that both have to
    // reach the published order, not merely agree with each other.
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("list.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(tenEntries().join(QLatin1Char('\n')).toUtf8() + "\n");
    // Closing writes the buffered lines to disk; the other process would otherwise find an empty
    // or partial list.
    list.close();
    QProcess verify;
    QStringList args{QStringLiteral("--draw"), list.fileName(), QStringLiteral("--seed"), QString::fromLatin1(kSeed.toHex())};
    // Without digits the option is left out altogether, so this row also covers the verifier's
    // default.
    if (!digits.isEmpty()) args << QStringLiteral("--digits") << digits;
    verify.start(QStringLiteral(KELVOR_VERIFY), args);
    QVERIFY(verify.waitForFinished(30000));
    QCOMPARE(verify.exitCode(), 0);
    QStringList printed;
    // Result lines are recognised by their tab, and the second column is the entry. Other lines of
    // the output are ignored, so the verifier may print headings or remarks as long as they
    // contain no tab.
    for (const QByteArray& line : verify.readAllStandardOutput().split('\n'))
        if (line.contains('\t')) printed << QString::fromLocal8Bit(line.split('\t').value(1));
    QCOMPARE(printed.join(QLatin1Char(' ')), order);
}

void TestLots::shuffleIsAPermutation() {
    // Zero and one entries are the edge cases in which there is nothing to exchange; the stream
    // must still be usable and the result valid.
    for (const int n : {0, 1, 2, 7, 1000}) {
        DrawStream stream(kSeed, QStringLiteral("42"));
        QVector<int> order = shuffledOrder(n, stream);
        // After sorting, position k must hold k. A repeated or lost index shifts the sequence and
        // fails the comparison: 0, 2, 2 sorted has 2 at position 1.
        std::sort(order.begin(), order.end());
        for (int k = 0; k < n; ++k) QCOMPARE(order[k], k);
    }
    // Another seed or other digits give another order.
    QVERIFY(shuffled(tenEntries(), kSeed, QStringLiteral("1")) != shuffled(tenEntries(), kSeed, QStringLiteral("2")));
    QCOMPARE(seedFromText(seedText(kSeed)), kSeed);
    // A seed of the wrong length is refused with an empty result instead of being padded; "00" is
    // a single byte.
    QVERIFY(seedFromText(QStringLiteral("00")).isEmpty());
    QVERIFY(!areDrawDigits(QStringLiteral("12a")));
}

void TestLots::recordCodeRoundTrip() {
    QVector<LotCandidate> candidates;
    for (int i = 0; i < 12; ++i)
        candidates.push_back({QString::number(100 + i), QStringLiteral("1101%1").arg(i, 4, 10, QLatin1Char('0')),
                              i == 3 ? QStringLiteral("王\t\\五\n六") : QStringLiteral("考生%1").arg(i), 0});
    DrawRecord record = orderRecordDrawn(QStringLiteral("2026年面试"), QStringLiteral("综合岗\t甲"), candidates, kSeed,
                                         QStringLiteral("31415"));
    // Time and supervisor are set before signing. Filling them in afterwards would change a record
    // that is already signed.
    record.time = QStringLiteral("2026-12-15 08:30:00");
    record.supervisor = QStringLiteral("李监督");
    QVERIFY(signDrawRecord(&record, kSigningSeed));
    const QString printed = drawRecordCodePrinted(record);
    QVERIFY(printed.startsWith(QStringLiteral("KD1")));
    QString why;
    // The code is read in lower case, as someone might type it from paper, and must still give the
    // same record.
    const std::optional<DrawRecord> read = readDrawRecordCode(printed.toLower(), &why);
    QVERIFY2(read, qPrintable(why));
    // Equality of the whole record shows that the code carries every field the comparison covers,
    // so a check needs neither the database nor the program that made the draw.
    QVERIFY(*read == record);
    QCOMPARE(read->results[0].place, QStringLiteral("1"));
    const DrawRecordCheck check = checkDrawRecord(*read, sealPublicKey(kSigningSeed));
    QVERIFY2(check.valid, qPrintable(check.lines.join(QLatin1Char('\n'))));

    // A code cut short or mistyped reads as nothing, with a reason.
    QVERIFY(!readDrawRecordCode(drawRecordCode(record).chopped(5), &why));
    QVERIFY(!why.isEmpty());
    // A code with another prefix is refused too, so other printed codes are not mistaken for a
    // draw record.
    QVERIFY(!readDrawRecordCode(QStringLiteral("KV2ABCD"), &why));
}

// What a check names: a result changed after signing, another key, a record
// signed by a Kelvor whose order does not follow from its seed, a seed other
// than the one committed to.
void TestLots::forgedRecordsAreNamed() {
    QVector<LotCandidate> candidates;
    for (int i = 0; i < 5; ++i) candidates.push_back({QString::number(i), QStringLiteral("A%1").arg(i), QStringLiteral("考生%1").arg(i), 0});
    const DrawRecord honest = orderRecordDrawn(QStringLiteral("面试"), QStringLiteral("岗"), candidates, kSeed, QString());
    const QByteArray key = sealPublicKey(kSigningSeed);

    DrawRecord edited = honest;
    QVERIFY(signDrawRecord(&edited, kSigningSeed));
    // The exchange happens after signing, so the signature no longer fits the contents. This is
    // the first thing the check reports.
    std::swap(edited.results[0].entry, edited.results[1].entry);
    QVERIFY(!checkDrawRecord(edited, key).valid);
    QVERIFY(checkDrawRecord(edited, key).lines.first().startsWith(QStringLiteral("签名无效")));

    DrawRecord signedHonest = honest;
    QVERIFY(signDrawRecord(&signedHonest, kSigningSeed));
    // The record itself is intact here; only the public key belongs to a different signing seed.
    QVERIFY(!checkDrawRecord(signedHonest, sealPublicKey(QByteArray(32, '\x08'))).valid);

    DrawRecord reordered = honest;
    // The shuffled order and the results are exchanged alike and only then signed, so the
    // signature is good. Only the recomputation from seed and digits can reveal the change.
    std::swap(reordered.shuffledOrder[0], reordered.shuffledOrder[1]);
    std::swap(reordered.results[0].entry, reordered.results[1].entry);
    QVERIFY(signDrawRecord(&reordered, kSigningSeed));
    const DrawRecordCheck check = checkDrawRecord(reordered, key);
    QVERIFY(!check.valid);
    QVERIFY(check.lines.contains(QStringLiteral("按种子和监督人加入的数字重算，抽签结果不同。")));

    DrawRecord otherSeed = honest;
    // The seed used for the draw remains in the record while the commitment belongs to another
    // one. The record is validly signed, so the mismatch has to be found by computing the
    // commitment again.
    otherSeed.commitment = drawCommitment(QByteArray(32, '\x01'));
    QVERIFY(signDrawRecord(&otherSeed, kSigningSeed));
    QVERIFY(checkDrawRecord(otherSeed, key).lines.contains(QStringLiteral("种子与承诺值不符：抽签前公布的不是这个种子。")));
}

// lots[i] is the number typed for the i-th of three candidates, and 0 means nothing typed yet. A
// valid set uses each number from 1 to 3 once.
void TestLots::typedLotProblems_data() {
    QTest::addColumn<QVector<int>>("lots");
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("complete") << QVector<int>{2, 1, 3} << QStringList();
    QTest::newRow("one missing") << QVector<int>{2, 0, 3} << QStringList{QStringLiteral("还没有录入的抽签号：1")};
    // Two candidates share 2, so the duplicate is reported with both names, and 3 is then still
    // free. Duplicates come before missing numbers in the list.
    QTest::newRow("duplicate and gap")
        << QVector<int>{2, 2, 1}
        << QStringList{QStringLiteral("抽签号2重复：A1、A2"), QStringLiteral("还没有录入的抽签号：3")};
    QTest::newRow("out of range")
        << QVector<int>{4, 1, 2}
        << QStringList{QStringLiteral("A1的抽签号4不在1到3之间"), QStringLiteral("还没有录入的抽签号：3")};
    // A text that is no number arrives as -1. It is reported as out of range under the candidate's
    // name, whereas 0 only shows up as a missing number.
    QTest::newRow("not a number") << QVector<int>{-1, 1, 2}
                                  << QStringList{QStringLiteral("A1的抽签号-1不在1到3之间"), QStringLiteral("还没有录入的抽签号：3")};
}

void TestLots::typedLotProblems() {
    QFETCH(QVector<int>, lots);
    QFETCH(QStringList, problems);
    const QVector<LotCandidate> three{{QStringLiteral("1"), QStringLiteral("A1"), QStringLiteral("甲"), 1},
                                      {QStringLiteral("2"), QStringLiteral("A2"), QStringLiteral("乙"), 2},
                                      {QStringLiteral("3"), QString(), QStringLiteral("丙"), 3}};
    // The qualification is needed because the test method of the same name hides the function
    // inside this class.
    QCOMPARE(kelvor::typedLotProblems(three, lots), problems);
}

// Follows one post through its life: first draw, refused changes, a second draw with consent, and
// a draw made stale by a new candidate. The steps build on each other, so the numbers expected at
// the end come from the middle.
void TestLots::orderStoredAndJournalled() {
    InterviewFixture f({}, 3);
    const QStringList records = f.candidates(QStringLiteral("综合岗"), 5);
    // The admission numbers run against the order of insertion: the first record gets B5 and the
    // fifth B1. Only a real sort by admission number then puts B1 first.
    for (int i = 0; i < records.size(); ++i)
        f.db->exec(QStringLiteral("update 评委考生 set 准考证号=? where 自动编号=?"),
                   {QStringLiteral("B%1").arg(5 - i), records[i]});
    const QVector<LotCandidate> candidates = lotCandidates(*f.db, f.code, QStringLiteral("综合岗"));
    QCOMPARE(candidates.first().admission, QStringLiteral("B1"));  // starting order by admission number
    // An empty text means that no consent is needed, as the post has not been drawn before.
    QVERIFY(orderChangeNeedsConsent(*f.db, f.code, QStringLiteral("综合岗")).isEmpty());

    const DrawRecord drawn = orderRecordDrawn(QStringLiteral("测试面试"), QStringLiteral("综合岗"), candidates, kSeed, QStringLiteral("7"));
    const DrawRecord stored = storeOrder(*f.db, f.code, drawn, QStringLiteral("李监督"), at(QStringLiteral("2026-12-15 08:00:00")),
                                         kSigningSeed);
    // The returned record, not the one passed in, is the signed one; storing adds the supervisor,
    // the time and the signature.
    QVERIFY(checkDrawRecord(stored, sealPublicKey(kSigningSeed)).valid);
    QCOMPARE(stored.supervisor, QStringLiteral("李监督"));
    // Each result line has to have reached the candidate it names: the place in the record equals
    // the 序号 in the roster.
    for (const DrawResultLine& line : stored.results)
        QCOMPARE(f.db->scalar(QStringLiteral("select 序号 from 评委考生 where 准考证号=?"), {line.entry}).toInt(), line.place.toInt());
    const std::optional<DrawRecord> journalled = lastOrderRecord(*f.db, f.code, QStringLiteral("综合岗"));
    QVERIFY(journalled && *journalled == stored);
    // The draw's row must extend the journal's chain without breaking it.
    QVERIFY(!firstBrokenJournalRow(*f.db));

    // The drawn 序号 is not changed by hand without both PINs and a reason.
    const QString b1 = f.db->scalar(QStringLiteral("select 自动编号 from 评委考生 where 准考证号='B1'")).toString();
    // One edit, used twice: it asks for number 99 and is refused here, then succeeds further down
    // once consent is given.
    const RosterEdit swap{b1, kCandidateKind, QStringLiteral("综合岗"), 99, QStringLiteral("改号"), QString()};
    QVERIFY(refusal([&] { modifyRecord(*f.db, f.code, 60, 40, swap, at(QStringLiteral("2026-12-15 08:05:00"))); })
                .contains(QStringLiteral("面试顺序已经抽签确定")));

    // Nor by a list imported again with other numbers.
    QStringList heading{QStringLiteral("系统编号"), QStringLiteral("考试科目"), QStringLiteral("面试序号"), QStringLiteral("姓名"),
                        QStringLiteral("笔试得分"), QStringLiteral("考场")};
    heading << admissionTitles();
    // b2 % 5 + 1 is a number from 1 to 5 that always differs from b2: 4 becomes 5 and 5 becomes 1.
    // The import therefore really asks for a change, within the valid range.
    const int b2 = f.db->scalar(QStringLiteral("select 序号 from 评委考生 where 准考证号='B2'")).toInt();
    QStringList again{QString(), QStringLiteral("综合岗"), QString::number(b2 % 5 + 1), QStringLiteral("乙"),
                      QStringLiteral("60"), QString(), QStringLiteral("B2")};
    while (again.size() < heading.size()) again << QString();
    QVERIFY(refusal([&] { ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, {heading, again}); })
                .contains(QStringLiteral("面试顺序已经抽签确定")));
    QCOMPARE(f.db->scalar(QStringLiteral("select 序号 from 评委考生 where 准考证号='B2'")).toInt(), b2);

    // A second draw of the post needs both PINs and a reason.
    QVector<int> lots{5, 4, 3, 2, 1};
    const DrawRecord typed = orderRecordTyped(QStringLiteral("测试面试"), QStringLiteral("综合岗"), candidates, lots);
    QVERIFY(refusal([&] { storeOrder(*f.db, f.code, typed, QStringLiteral("李监督"), at(QStringLiteral("2026-12-15 08:10:00")), {}); })
                .contains(QStringLiteral("已经抽过签")));
    // The PINs have to be stored before consentToChange() can check the ones that are entered.
    setPublicationPin(*f.db, kChiefExaminer, QStringLiteral("王主考"), QStringLiteral("1357"));
    setPublicationPin(*f.db, kSupervisor, QStringLiteral("李监督"), QStringLiteral("2468"));
    const PublishedChangeConsent consent =
        consentToChange(*f.db, QStringLiteral("1357"), QStringLiteral("2468"), QStringLiteral("抽签号念错"));
    // The same call as the one refused above, now with the consent as its last argument.
    storeOrder(*f.db, f.code, typed, QStringLiteral("李监督"), at(QStringLiteral("2026-12-15 08:10:00")), {}, &consent);
    QCOMPARE(f.db->scalar(QStringLiteral("select 序号 from 评委考生 where 准考证号='B1'")).toInt(), 5);
    // The reason given with the consent ends up in the journal entry of the draw, so the second
    // draw stays explained.
    QVERIFY(lastJournalEvent(*f.db, kOrderDrawOperation, f.code, QStringLiteral("综合岗")).contains(QStringLiteral("抽签号念错")));
    // The consent obtained for the draw is accepted for the manual edit as well, and the number 99
    // now replaces the drawn 5.
    modifyRecord(*f.db, f.code, 60, 40, swap, at(QStringLiteral("2026-12-15 08:15:00")), &consent);
    QCOMPARE(f.db->scalar(QStringLiteral("select 序号 from 评委考生 where 自动编号=?"), {b1}).toInt(), 99);

    // A roster changed between reading and storing refuses the draw; nothing moves.
    f.candidates(QStringLiteral("综合岗"), 1);
    QVERIFY(refusal([&] { storeOrder(*f.db, f.code, drawn, QStringLiteral("李监督"), at(QStringLiteral("2026-12-15 08:20:00")), {}, &consent); })
                .contains(QStringLiteral("名单在抽签期间变了")));
    QCOMPARE(f.db->scalar(QStringLiteral("select 序号 from 评委考生 where 准考证号='B1'")).toInt(), 99);
    // B1 keeps 99 from the edit and B2 keeps 4 from the typed draw. Both are unchanged, so the
    // refusal came before any number was written, or the writes were undone.
    QCOMPARE(f.db->scalar(QStringLiteral("select 序号 from 评委考生 where 准考证号='B2'")).toInt(), 4);
}

void TestLots::roomsByPost_data() {
    QTest::addColumn<QVector<int>>("posts");  // candidates of posts P1, P2, …
    QTest::addColumn<int>("rooms");
    QTest::addColumn<QString>("plan");        // each share as post:room:count
    QTest::addColumn<QVector<int>>("sizes");
    // Each post goes to the room with the fewest people so far: P1 takes room 1 (10), P2 the empty
    // room 2 (6), and P3 joins P2 because 6 is less than 10. This gives 10 and 11.
    QTest::newRow("posts whole, largest first") << QVector<int>{10, 6, 5} << 2 << QStringLiteral("P1:1:10 P2:2:6 P3:2:5")
                                                << QVector<int>{10, 11};
    // On a tie the lower room number is chosen, so equal posts alternate between rooms 1 and 2.
    QTest::newRow("even posts") << QVector<int>{3, 3, 3, 3} << 2 << QStringLiteral("P1:1:3 P2:2:3 P3:1:3 P4:2:3")
                                << QVector<int>{6, 6};
    // With more rooms than posts the largest post is split: the ten of P1 become 5 and 5, and the
    // four of P2 stay together.
    QTest::newRow("more rooms than posts") << QVector<int>{10, 4} << 3 << QStringLiteral("P1:1:5 P1:2:5 P2:3:4")
                                           << QVector<int>{5, 5, 4};
    // A room that gets nobody still appears in the sizes, with 0, so the list is as long as the
    // number of rooms.
    QTest::newRow("one candidate, three rooms") << QVector<int>{1} << 3 << QStringLiteral("P1:1:1") << QVector<int>{1, 0, 0};
    QTest::newRow("one room") << QVector<int>{2, 7} << 1 << QStringLiteral("P1:1:2 P2:1:7") << QVector<int>{9};
}

void TestLots::roomsByPost() {
    QFETCH(QVector<int>, posts);
    QFETCH(int, rooms);
    QFETCH(QString, plan);
    QFETCH(QVector<int>, sizes);
    QVector<PostSize> sized;
    // Posts are named after their position, so the plan text can be read against the column of
    // sizes.
    for (int p = 0; p < posts.size(); ++p) sized.push_back({QStringLiteral("P%1").arg(p + 1), posts[p]});
    const QVector<RoomShare> shares = planRooms(sized, rooms);
    QStringList text;
    for (const RoomShare& s : shares) text << QStringLiteral("%1:%2:%3").arg(s.subject).arg(s.room).arg(s.count);
    QCOMPARE(text.join(QLatin1Char(' ')), plan);
    QCOMPARE(roomSizes(shares, rooms), sizes);
}

void TestLots::roomsStoredUnlessMarked() {
    InterviewFixture f({}, 3);
    const QStringList big = f.candidates(QStringLiteral("甲岗"), 4);
    f.candidates(QStringLiteral("乙岗"), 1);
    // Five candidates go to three rooms: the four of 甲岗 are split 2 and 2, and 乙岗 gets the third
    // room.
    const QVector<RoomShare> plan = planRooms(postSizes(*f.db, f.code), 3);
    QCOMPARE(plan.size(), 3);  // 甲岗 split in two, 乙岗 whole
    storeRooms(*f.db, f.code, plan, at(QStringLiteral("2026-12-15 07:50:00")));
    QCOMPARE(f.db->scalar(QStringLiteral("select 考场 from 评委考生 where 自动编号=?"), {big[0]}).toString(), QStringLiteral("第1考场"));
    // The shares are filled in the order of the candidates: the first two of 甲岗 go to room 1, the
    // last two to room 2.
    QCOMPARE(f.db->scalar(QStringLiteral("select 考场 from 评委考生 where 自动编号=?"), {big[3]}).toString(), QStringLiteral("第2考场"));
    QCOMPARE(f.db->scalar(QStringLiteral("select 考场 from 评委考生 where 考试科目='乙岗'")).toString(), QStringLiteral("第3考场"));
    // The event is looked up with an empty post because one assignment covers all posts of the
    // interview.
    QVERIFY(lastJournalEvent(*f.db, kRoomAssignmentOperation, f.code, QString()).contains(QStringLiteral("第3考场")));

    // Once a candidate is marked, its post's rooms stay; nothing is changed.
    f.saveTotals(big[1], {QStringLiteral("80"), QStringLiteral("82"), QStringLiteral("84")});
    QVERIFY(refusal([&] { storeRooms(*f.db, f.code, planRooms(postSizes(*f.db, f.code), 1), at(QStringLiteral("2026-12-15 09:00:00"))); })
                .contains(QStringLiteral("已有考生评了分")));
    // This candidate has no marks and would have moved to room 1, so the unchanged room shows that
    // the plan was refused as a whole.
    QCOMPARE(f.db->scalar(QStringLiteral("select 考场 from 评委考生 where 自动编号=?"), {big[3]}).toString(), QStringLiteral("第2考场"));
}

namespace {

// Two rooms: 第1考场 interviews 税务岗 of 市税务局, 第2考场 财务岗 of 市财政局.
QVector<ExaminerRoom> twoRooms() {
    return {{QStringLiteral("第1考场"), {QStringLiteral("税务岗")}, {QStringLiteral("市税务局")}},
            {QStringLiteral("第2考场"), {QStringLiteral("财务岗")}, {QStringLiteral("市财政局")}}};
}

// Names come from the position, 考官1 upwards, and nobody has a declared conflict. Only the units
// then decide who must avoid which room.
QVector<Examiner> examiners(const QStringList& units) {
    QVector<Examiner> out;
    for (int i = 0; i < units.size(); ++i) out.push_back({QStringLiteral("考官%1").arg(i + 1), units[i], {}});
    return out;
}

}  // namespace

void TestLots::examinerConstraintsThatCannotBeMet_data() {
    QTest::addColumn<QVector<Examiner>>("list");
    QTest::addColumn<int>("seats");
    QTest::addColumn<QStringList>("problems");
    const QString tax = QStringLiteral("市税务局"), finance = QStringLiteral("市财政局"), other = QStringLiteral("市人社局");
    // Four people for 2 rooms with 2 seats each. 考官1 may sit only in 第2考场 and 考官2 only in 第1考场,
    // and the other two fill the remaining seats.
    QTest::newRow("enough") << examiners({tax, finance, other, other}) << 2 << QStringList();
    QTest::newRow("too few") << examiners({other, other, other}) << 2
                             << QStringList{QStringLiteral("需要4位考官（2个考场×每场2位），名单上只有3位。")};
    // Four people would be enough in number, but three belong to the unit that 第1考场 interviews
    // for, which leaves one for its two seats.
    QTest::newRow("one room blocked by units")
        << examiners({tax, tax, tax, other}) << 2
        << QStringList{QStringLiteral("第1考场需要2位考官，能安排到该考场的只有1位（其余考官与该考场的职位或单位须回避）。")};
    QVector<Examiner> declared = examiners({other, other, other, other});
    // A conflict may name a post or a unit. 考官1 is barred from both rooms by two posts, 考官2 by one
    // unit and one post. Either room alone still finds its 2 people, 考官3 and 考官4, but together
    // they need 4, so only the check over both rooms finds the shortage.
    declared[0].conflicts = {QStringLiteral("税务岗"), QStringLiteral("财务岗")};
    declared[1].conflicts = {QStringLiteral("市财政局"), QStringLiteral("税务岗")};
    QTest::newRow("both rooms together") << declared << 2
                                         << QStringList{QStringLiteral("第1考场、第2考场合计需要4位考官，能安排到这些考场的只有2位（其余考官须回避）。")};
    QVector<Examiner> twice = examiners({other, other, other, other});
    // The number of people is sufficient, but result lines identify a judge by name, so two people
    // with the same name could not be told apart.
    twice[1].name = twice[0].name;
    QTest::newRow("a name twice") << twice << 2
                                  << QStringList{QStringLiteral("考官名单中“考官1”出现了不止一次，请加以区分（例如在姓名后加单位）。")};
}

void TestLots::examinerConstraintsThatCannotBeMet() {
    QFETCH(QVector<Examiner>, list);
    QFETCH(int, seats);
    QFETCH(QStringList, problems);
    QCOMPARE(examinerDrawProblems(list, twoRooms(), seats), problems);
    // The draw has to refuse exactly those inputs for which a problem is reported; otherwise a
    // user could see no problem and still get no draw.
    QCOMPARE(drawExaminers(QStringLiteral("面试"), list, twoRooms(), seats, kSeed, QString()).has_value(), problems.isEmpty());
}

// Over many draws every seat is filled, nobody judges their own unit's post
// or a declared conflict, each room has one chief, and the record checks.
void TestLots::examinersDrawnWithAvoidance() {
    const QString tax = QStringLiteral("市税务局"), finance = QStringLiteral("市财政局"), other = QStringLiteral("市人社局");
    // Tight: three of six may sit only in 第2考场, one only in 第1考场.
    QVector<Examiner> list = examiners({tax, tax, tax, finance, other, other});
    // With this conflict 考官5 can sit only in 第1考场, so 考官4, 考官5 and 考官6 must fill that room and 考官1
    // to 考官3 must fill 第2考场. The draw can vary the seats and the chiefs but has no freedom in the
    // rooms, so a search that stops at its first dead end would fail here.
    list[4].conflicts = {QStringLiteral("财务岗")};
    const QByteArray key = sealPublicKey(kSigningSeed);
    // The seed stays fixed and the digits change, which gives forty repeatable draws.
    for (int d = 0; d < 40; ++d) {
        std::optional<DrawRecord> record =
            drawExaminers(QStringLiteral("面试"), list, twoRooms(), 3, kSeed, QString::number(d));
        QVERIFY(record);
        QCOMPARE(record->results.size(), 6);
        QSet<QString> placed;
        for (int k = 0; k < record->results.size(); ++k) {
            const DrawResultLine& line = record->results[k];
            // Results are listed room by room, three seats each: k = 4 is room index 1 and seat
            // index 1, which reads as seat 2 of 第2考场.
            const ExaminerRoom& room = twoRooms()[k / 3];
            QCOMPARE(line.place, QStringLiteral("%1 第%2席").arg(room.room).arg(k % 3 + 1));
            const auto e = std::find_if(list.begin(), list.end(), [&](const Examiner& x) { return x.name == line.entry; });
            QVERIFY(e != list.end() && mayJudge(*e, room));
            placed.insert(line.entry);
        }
        // Six different names in six lines prove that nobody is seated twice.
        QCOMPARE(placed.size(), 6);
        for (int r = 0; r < 2; ++r) {
            int chiefs = 0;
            // The first extra column holds the role. value(0) gives an empty text for a line
            // without extras, which simply does not count as a chief.
            for (int k = 0; k < 3; ++k) chiefs += record->results[r * 3 + k].more.value(0) == QStringLiteral("主考官");
            QCOMPARE(chiefs, 1);
        }
        QVERIFY(signDrawRecord(&*record, kSigningSeed));
        // The record takes the way through its code before it is checked, so extra columns and
        // room names have to survive that as well.
        QVERIFY(checkDrawRecord(*readDrawRecordCode(drawRecordCode(*record)), key).valid);
    }
    // One seat a room, 考官2 allowed only in 第1考场: whenever 考官1 is drawn
    // first the greedy place must be moved, and still both seats are filled.
    const QVector<Examiner> pair = examiners({other, finance});
    for (int d = 0; d < 8; ++d) {
        const std::optional<DrawRecord> record = drawExaminers(QStringLiteral("面试"), pair, twoRooms(), 1, kSeed, QString::number(d));
        QVERIFY(record);
        QCOMPARE(record->results[0].entry, QStringLiteral("考官2"));
        QCOMPARE(record->results[1].entry, QStringLiteral("考官1"));
    }
    // The same seed and digits, the same places.
    QCOMPARE(drawRecordText(*drawExaminers(QStringLiteral("面试"), list, twoRooms(), 3, kSeed, QStringLiteral("5"))),
             drawRecordText(*drawExaminers(QStringLiteral("面试"), list, twoRooms(), 3, kSeed, QStringLiteral("5"))));
}

// Columns are found by their titles, not by their position. A row that is blank throughout is
// skipped silently, while a row with contents but no name is reported.
void TestLots::examinerListRead() {
    QStringList problems;
    const QVector<Examiner> list = examinerList(
        {{QStringLiteral("序号"), QStringLiteral("考官姓名"), QStringLiteral("工作单位"), QStringLiteral("回避")},
         {QStringLiteral("1"), QStringLiteral(" 王明 "), QStringLiteral("市财政局"), QStringLiteral("税务岗、市税务局; 人社岗")},
         {QString(), QString(), QString(), QString()},
         {QStringLiteral("3"), QString(), QStringLiteral("市人社局"), QString()}},
        &problems);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].name, QStringLiteral("王明"));
    // Conflicts may be separated by "、" or ";", and blanks around them are removed.
    QCOMPARE(list[0].conflicts, (QStringList{QStringLiteral("税务岗"), QStringLiteral("市税务局"), QStringLiteral("人社岗")}));
    // Rows are counted as in the sheet, with the heading as row 1, so the person without a name is
    // in row 4 even though a blank row was skipped before it.
    QCOMPARE(problems, QStringList{QStringLiteral("第4行没有姓名。")});
    problems.clear();
    // Without a name column nothing can be read, so the only problem concerns the heading.
    examinerList({{QStringLiteral("单位")}}, &problems);
    QCOMPARE(problems, QStringList{QStringLiteral("考官名单的第一行没有“姓名”一栏。")});
}

// Stored places name each room's judges; the panel report of a room names
// its own people and counts only its candidates.
void TestLots::examinersStoredAndReportedPerRoom() {
    InterviewFixture f({}, 3);
    const QStringList tax = f.candidates(QStringLiteral("税务岗"), 3);
    const QStringList finance = f.candidates(QStringLiteral("财务岗"), 3);
    // Rooms and units are written straight into the roster, because examinerRooms() derives the
    // rooms, their posts and their units from the candidates.
    f.db->exec(QStringLiteral("update 评委考生 set 考场='第1考场', 报考单位='市税务局' where 考试科目='税务岗'"));
    f.db->exec(QStringLiteral("update 评委考生 set 考场='第2考场', 报考单位='市财政局' where 考试科目='财务岗'"));
    const QVector<ExaminerRoom> rooms = examinerRooms(*f.db, f.code);
    QCOMPARE(rooms.size(), 2);
    QCOMPARE(rooms[0].units, QStringList{QStringLiteral("市税务局")});
    // Six people for exactly six seats. 考官1 is barred from 第1考场 and 考官2 from 第2考场; the other four
    // may sit in either room.
    const QVector<Examiner> list = examiners({QStringLiteral("市税务局"), QStringLiteral("市财政局"), QStringLiteral("市人社局"),
                                              QStringLiteral("市人社局"), QStringLiteral("市人社局"), QStringLiteral("市人社局")});
    const DrawRecord drawn = *drawExaminers(QStringLiteral("测试面试"), list, rooms, 3, kSeed, QStringLiteral("9"));
    // No examiner draw has been stored yet, so no consent is asked for.
    QVERIFY(examinerDrawNeedsConsent(*f.db, f.code).isEmpty());
    const DrawRecord stored = storeExaminers(*f.db, f.code, drawn, QStringLiteral("李监督"), at(QStringLiteral("2026-12-15 07:40:00")), kSigningSeed);
    QVERIFY(checkDrawRecord(stored, sealPublicKey(kSigningSeed)).valid);
    const QVector<SeatedExaminer> first = roomExaminers(*f.db, f.code, QStringLiteral("第1考场"));
    QCOMPARE(first.size(), 3);
    // roomExaminers() returns the seats in order, and this order is what links the first seat with
    // 评委1 in the report.
    QCOMPARE(first[0].name, drawn.results[0].entry);
    // As with the order of candidates, a second draw without consent is refused.
    QVERIFY(refusal([&] { storeExaminers(*f.db, f.code, drawn, QStringLiteral("李监督"), at(QStringLiteral("2026-12-15 07:45:00")), {}); })
                .contains(QStringLiteral("考官已经抽过签")));

    for (const QString& r : tax) f.saveTotals(r, {QStringLiteral("80"), QStringLiteral("82"), QStringLiteral("84")});
    for (const QString& r : finance) f.saveTotals(r, {QStringLiteral("70"), QStringLiteral("72"), QStringLiteral("74")});
    const PanelReport roomOne = loadPanelReport(*f.db, f.code, QString(), QStringLiteral("第1考场"));
    // The interview has six candidates in all, so a count of 3 shows that the room filter is
    // applied.
    QCOMPARE(roomOne.parts[0].figures[0].candidates, 3);  // only this room's candidates
    // The seat number picks the judge's column: the name drawn for seat 1 must stand beside 评委1.
    QVERIFY(roomOne.judges[0].startsWith(QStringLiteral("评委1 ") + first[0].name));
    const PanelReport roomTwo = loadPanelReport(*f.db, f.code, QString(), QStringLiteral("第2考场"));
    QVERIFY(roomTwo.judges[2].startsWith(QStringLiteral("评委3 ") + roomExaminers(*f.db, f.code, QStringLiteral("第2考场"))[2].name));
    // Both rooms have a 评委3, but a different person sits there in each, so names may not be looked
    // up by seat number alone.
    QVERIFY(roomOne.judges[2] != roomTwo.judges[2]);
    QCOMPARE(candidateRooms(*f.db, f.code), (QStringList{QStringLiteral("第1考场"), QStringLiteral("第2考场")}));
    int chiefs = 0;
    // The chief is marked at the end of the name, and exactly one of the room's judges may carry
    // the mark.
    for (const QString& j : roomOne.judges) chiefs += j.endsWith(QStringLiteral("（主考官）"));
    QCOMPARE(chiefs, 1);
}

// A core application is enough: the verifier runs as a separate process and no test opens a
// window.
QTEST_GUILESS_MAIN(TestLots)
#include "tst_lots.moc"
