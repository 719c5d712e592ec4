// Lots: the draw procedure against its published test vectors (also through
// kelvor-verify), the signed record's code, typed lots' problems, and an
// order stored with its journal row, on both engines.
#include "lots/DrawProcedure.h"
#include "lots/DrawRecord.h"
#include "lots/OrderDraw.h"
#include "lots/RoomAssignment.h"
#include "scoring/Journal.h"
#include "scoring/Publication.h"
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

const QByteArray kSeed = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray kSigningSeed(32, '\x07');

QStringList tenEntries() {
    QStringList out;
    for (int i = 1; i <= 10; ++i) out << QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0'));
    return out;
}

ChangeSource at(const QString& time) { return {time, QStringLiteral("本机"), QStringLiteral("抽签定序")}; }

}  // namespace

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
};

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
    QCOMPARE(drawCommitment(kSeed), QStringLiteral("630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd"));
    QCOMPARE(shuffled(tenEntries(), kSeed, digits).join(QLatin1Char(' ')), order);

    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("list.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(tenEntries().join(QLatin1Char('\n')).toUtf8() + "\n");
    list.close();
    QProcess verify;
    QStringList args{QStringLiteral("--draw"), list.fileName(), QStringLiteral("--seed"), QString::fromLatin1(kSeed.toHex())};
    if (!digits.isEmpty()) args << QStringLiteral("--digits") << digits;
    verify.start(QStringLiteral(KELVOR_VERIFY), args);
    QVERIFY(verify.waitForFinished(30000));
    QCOMPARE(verify.exitCode(), 0);
    QStringList printed;
    for (const QByteArray& line : verify.readAllStandardOutput().split('\n'))
        if (line.contains('\t')) printed << QString::fromLocal8Bit(line.split('\t').value(1));
    QCOMPARE(printed.join(QLatin1Char(' ')), order);
}

void TestLots::shuffleIsAPermutation() {
    for (const int n : {0, 1, 2, 7, 1000}) {
        DrawStream stream(kSeed, QStringLiteral("42"));
        QVector<int> order = shuffledOrder(n, stream);
        std::sort(order.begin(), order.end());
        for (int k = 0; k < n; ++k) QCOMPARE(order[k], k);
    }
    // Another seed or other digits give another order.
    QVERIFY(shuffled(tenEntries(), kSeed, QStringLiteral("1")) != shuffled(tenEntries(), kSeed, QStringLiteral("2")));
    QCOMPARE(seedFromText(seedText(kSeed)), kSeed);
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
    record.time = QStringLiteral("2026-12-15 08:30:00");
    record.supervisor = QStringLiteral("李监督");
    QVERIFY(signDrawRecord(&record, kSigningSeed));
    const QString printed = drawRecordCodePrinted(record);
    QVERIFY(printed.startsWith(QStringLiteral("KD1")));
    QString why;
    const std::optional<DrawRecord> read = readDrawRecordCode(printed.toLower(), &why);
    QVERIFY2(read, qPrintable(why));
    QVERIFY(*read == record);
    QCOMPARE(read->results[0].place, QStringLiteral("1"));
    const DrawRecordCheck check = checkDrawRecord(*read, sealPublicKey(kSigningSeed));
    QVERIFY2(check.valid, qPrintable(check.lines.join(QLatin1Char('\n'))));

    // A code cut short or mistyped reads as nothing, with a reason.
    QVERIFY(!readDrawRecordCode(drawRecordCode(record).chopped(5), &why));
    QVERIFY(!why.isEmpty());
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
    std::swap(edited.results[0].entry, edited.results[1].entry);
    QVERIFY(!checkDrawRecord(edited, key).valid);
    QVERIFY(checkDrawRecord(edited, key).lines.first().startsWith(QStringLiteral("签名无效")));

    DrawRecord signedHonest = honest;
    QVERIFY(signDrawRecord(&signedHonest, kSigningSeed));
    QVERIFY(!checkDrawRecord(signedHonest, sealPublicKey(QByteArray(32, '\x08'))).valid);

    DrawRecord reordered = honest;
    std::swap(reordered.shuffledOrder[0], reordered.shuffledOrder[1]);
    std::swap(reordered.results[0].entry, reordered.results[1].entry);
    QVERIFY(signDrawRecord(&reordered, kSigningSeed));
    const DrawRecordCheck check = checkDrawRecord(reordered, key);
    QVERIFY(!check.valid);
    QVERIFY(check.lines.contains(QStringLiteral("按种子和监督人加入的数字重算，抽签结果不同。")));

    DrawRecord otherSeed = honest;
    otherSeed.commitment = drawCommitment(QByteArray(32, '\x01'));
    QVERIFY(signDrawRecord(&otherSeed, kSigningSeed));
    QVERIFY(checkDrawRecord(otherSeed, key).lines.contains(QStringLiteral("种子与承诺值不符：抽签前公布的不是这个种子。")));
}

void TestLots::typedLotProblems_data() {
    QTest::addColumn<QVector<int>>("lots");
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("complete") << QVector<int>{2, 1, 3} << QStringList();
    QTest::newRow("one missing") << QVector<int>{2, 0, 3} << QStringList{QStringLiteral("还没有录入的抽签号：1")};
    QTest::newRow("duplicate and gap")
        << QVector<int>{2, 2, 1}
        << QStringList{QStringLiteral("抽签号2重复：A1、A2"), QStringLiteral("还没有录入的抽签号：3")};
    QTest::newRow("out of range")
        << QVector<int>{4, 1, 2}
        << QStringList{QStringLiteral("A1的抽签号4不在1到3之间"), QStringLiteral("还没有录入的抽签号：3")};
    QTest::newRow("not a number") << QVector<int>{-1, 1, 2}
                                  << QStringList{QStringLiteral("A1的抽签号-1不在1到3之间"), QStringLiteral("还没有录入的抽签号：3")};
}

void TestLots::typedLotProblems() {
    QFETCH(QVector<int>, lots);
    QFETCH(QStringList, problems);
    const QVector<LotCandidate> three{{QStringLiteral("1"), QStringLiteral("A1"), QStringLiteral("甲"), 1},
                                      {QStringLiteral("2"), QStringLiteral("A2"), QStringLiteral("乙"), 2},
                                      {QStringLiteral("3"), QString(), QStringLiteral("丙"), 3}};
    QCOMPARE(kelvor::typedLotProblems(three, lots), problems);
}

void TestLots::orderStoredAndJournalled() {
    InterviewFixture f({}, 3);
    const QStringList records = f.candidates(QStringLiteral("综合岗"), 5);
    for (int i = 0; i < records.size(); ++i)
        f.db->exec(QStringLiteral("update 评委考生 set 准考证号=? where 自动编号=?"),
                   {QStringLiteral("B%1").arg(5 - i), records[i]});
    const QVector<LotCandidate> candidates = lotCandidates(*f.db, f.code, QStringLiteral("综合岗"));
    QCOMPARE(candidates.first().admission, QStringLiteral("B1"));  // starting order by admission number
    QVERIFY(orderChangeNeedsConsent(*f.db, f.code, QStringLiteral("综合岗")).isEmpty());

    const DrawRecord drawn = orderRecordDrawn(QStringLiteral("测试面试"), QStringLiteral("综合岗"), candidates, kSeed, QStringLiteral("7"));
    const DrawRecord stored = storeOrder(*f.db, f.code, drawn, QStringLiteral("李监督"), at(QStringLiteral("2026-12-15 08:00:00")),
                                         kSigningSeed);
    QVERIFY(checkDrawRecord(stored, sealPublicKey(kSigningSeed)).valid);
    QCOMPARE(stored.supervisor, QStringLiteral("李监督"));
    for (const DrawResultLine& line : stored.results)
        QCOMPARE(f.db->scalar(QStringLiteral("select 序号 from 评委考生 where 准考证号=?"), {line.entry}).toInt(), line.place.toInt());
    const std::optional<DrawRecord> journalled = lastOrderRecord(*f.db, f.code, QStringLiteral("综合岗"));
    QVERIFY(journalled && *journalled == stored);
    QVERIFY(!firstBrokenJournalRow(*f.db));

    // A second draw of the post needs both PINs and a reason.
    QVector<int> lots{5, 4, 3, 2, 1};
    const DrawRecord typed = orderRecordTyped(QStringLiteral("测试面试"), QStringLiteral("综合岗"), candidates, lots);
    QVERIFY(refusal([&] { storeOrder(*f.db, f.code, typed, QStringLiteral("李监督"), at(QStringLiteral("2026-12-15 08:10:00")), {}); })
                .contains(QStringLiteral("已经抽过签")));
    setPublicationPin(*f.db, kChiefExaminer, QStringLiteral("王主考"), QStringLiteral("1357"));
    setPublicationPin(*f.db, kSupervisor, QStringLiteral("李监督"), QStringLiteral("2468"));
    const PublishedChangeConsent consent =
        consentToChange(*f.db, QStringLiteral("1357"), QStringLiteral("2468"), QStringLiteral("抽签号念错"));
    storeOrder(*f.db, f.code, typed, QStringLiteral("李监督"), at(QStringLiteral("2026-12-15 08:10:00")), {}, &consent);
    QCOMPARE(f.db->scalar(QStringLiteral("select 序号 from 评委考生 where 准考证号='B1'")).toInt(), 5);
    QVERIFY(lastJournalEvent(*f.db, kOrderDrawOperation, f.code, QStringLiteral("综合岗")).contains(QStringLiteral("抽签号念错")));

    // A roster changed between reading and storing refuses the draw; nothing moves.
    f.candidates(QStringLiteral("综合岗"), 1);
    QVERIFY(refusal([&] { storeOrder(*f.db, f.code, drawn, QStringLiteral("李监督"), at(QStringLiteral("2026-12-15 08:20:00")), {}, &consent); })
                .contains(QStringLiteral("名单在抽签期间变了")));
    QCOMPARE(f.db->scalar(QStringLiteral("select 序号 from 评委考生 where 准考证号='B1'")).toInt(), 5);
}

void TestLots::roomsByPost_data() {
    QTest::addColumn<QVector<int>>("posts");  // candidates of posts P1, P2, …
    QTest::addColumn<int>("rooms");
    QTest::addColumn<QString>("plan");        // each share as post:room:count
    QTest::addColumn<QVector<int>>("sizes");
    QTest::newRow("posts whole, largest first") << QVector<int>{10, 6, 5} << 2 << QStringLiteral("P1:1:10 P2:2:6 P3:2:5")
                                                << QVector<int>{10, 11};
    QTest::newRow("even posts") << QVector<int>{3, 3, 3, 3} << 2 << QStringLiteral("P1:1:3 P2:2:3 P3:1:3 P4:2:3")
                                << QVector<int>{6, 6};
    QTest::newRow("more rooms than posts") << QVector<int>{10, 4} << 3 << QStringLiteral("P1:1:5 P1:2:5 P2:3:4")
                                           << QVector<int>{5, 5, 4};
    QTest::newRow("one candidate, three rooms") << QVector<int>{1} << 3 << QStringLiteral("P1:1:1") << QVector<int>{1, 0, 0};
    QTest::newRow("one room") << QVector<int>{2, 7} << 1 << QStringLiteral("P1:1:2 P2:1:7") << QVector<int>{9};
}

void TestLots::roomsByPost() {
    QFETCH(QVector<int>, posts);
    QFETCH(int, rooms);
    QFETCH(QString, plan);
    QFETCH(QVector<int>, sizes);
    QVector<PostSize> sized;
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
    const QVector<RoomShare> plan = planRooms(postSizes(*f.db, f.code), 3);
    QCOMPARE(plan.size(), 3);  // 甲岗 split in two, 乙岗 whole
    storeRooms(*f.db, f.code, plan, at(QStringLiteral("2026-12-15 07:50:00")));
    QCOMPARE(f.db->scalar(QStringLiteral("select 考场 from 评委考生 where 自动编号=?"), {big[0]}).toString(), QStringLiteral("第1考场"));
    QCOMPARE(f.db->scalar(QStringLiteral("select 考场 from 评委考生 where 自动编号=?"), {big[3]}).toString(), QStringLiteral("第2考场"));
    QCOMPARE(f.db->scalar(QStringLiteral("select 考场 from 评委考生 where 考试科目='乙岗'")).toString(), QStringLiteral("第3考场"));
    QVERIFY(lastJournalEvent(*f.db, kRoomAssignmentOperation, f.code, QString()).contains(QStringLiteral("第3考场")));

    // Once a candidate is marked, its post's rooms stay; nothing is changed.
    f.saveTotals(big[1], {QStringLiteral("80"), QStringLiteral("82"), QStringLiteral("84")});
    QVERIFY(refusal([&] { storeRooms(*f.db, f.code, planRooms(postSizes(*f.db, f.code), 1), at(QStringLiteral("2026-12-15 09:00:00"))); })
                .contains(QStringLiteral("已有考生评了分")));
    QCOMPARE(f.db->scalar(QStringLiteral("select 考场 from 评委考生 where 自动编号=?"), {big[3]}).toString(), QStringLiteral("第2考场"));
}

QTEST_GUILESS_MAIN(TestLots)
#include "tst_lots.moc"
