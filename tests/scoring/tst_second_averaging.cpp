#include "scoring/BalancingJournal.h"
#include "scoring/JournalCheck.h"
#include "scoring/JournalSnapshot.h"
#include "scoring/Publication.h"
#include "scoring/EntryTally.h"
#include "scoring/SecondAveraging.h"
#include "scoring/Tally.h"
#include "store/Database.h"
#include "support/InterviewFixture.h"
#include "support/Refusal.h"

#include <QTest>

using namespace kelvor;
using test::InterviewFixture;
using test::refusal;

namespace {

// The candidates whose moves the balancing rows of `operation` (a prefix) journal, each row counted.
int journalledMoves(Database& db, const QString& code, const QString& operation) {
    int moves = 0;
    for (const JournalRow& row : balancingRowsAfter(db, code, 0))
        if (row.change.operation.startsWith(operation)) moves += int(balancedResultsIn(row.after).size());
    return moves;
}

ChangeSource here(const QString& time = QStringLiteral("2026-12-14 10:00:00")) {
    return {time, QStringLiteral("本机"), QStringLiteral("保存")};
}

// One subject interviewed in three rooms of five candidates each, every
// judge giving a candidate the same mark, so that its raw result is that
// mark. Room 一 marks leniently, room 三 strictly.
struct ThreeRooms {
    InterviewFixture f{{}, 3};
    QStringList records;
    const QVector<QString> rooms{QStringLiteral("一考场"), QStringLiteral("二考场"), QStringLiteral("三考场")};
    const QVector<QStringList> raws{
        {QStringLiteral("90"), QStringLiteral("88"), QStringLiteral("86"), QStringLiteral("84"), QStringLiteral("82")},
        {QStringLiteral("80"), QStringLiteral("78"), QStringLiteral("76"), QStringLiteral("74"), QStringLiteral("72")},
        {QStringLiteral("70"), QStringLiteral("69"), QStringLiteral("68"), QStringLiteral("67"), QStringLiteral("66")}};

    explicit ThreeRooms(int roomsToFill = 3, int perRoom = 5) {
        records = f.candidates(QStringLiteral("甲"), roomsToFill * perRoom, QVector<double>(roomsToFill * perRoom, 60));
        for (int i = 0; i < records.size(); ++i)
            f.db->exec(QStringLiteral("update 评委考生 set 考场=? where 自动编号=?"), {rooms[i / perRoom], records[i]});
    }
    void switchOn(int minRoomSize = kDefaultMinRoomSize) {
        setBalancingSettings(*f.db, f.code, {true, minRoomSize}, here());
    }
    TallyOutcome save(int i, const QString& mark, const QString& time = QStringLiteral("2026-12-14 10:00:00")) {
        TallyRequest rq = f.request(records[i], {{mark}, {mark}, {mark}});
        rq.change = here(time);
        return tallyCandidate(*f.db, rq);
    }
    void saveAll(int perRoom = 5) {
        for (int i = 0; i < records.size(); ++i) save(i, raws[i / perRoom][i % perRoom]);
    }
    double value(int i, const QString& column) { return f.result(records[i], column).toDouble(); }
    // Publication recomputes every result, weighted total and rank
    // independently: the refusal, empty when they all agree.
    QString publish() {
        setPublicationPin(*f.db, kChiefExaminer, QStringLiteral("王主考"), QStringLiteral("1357"));
        setPublicationPin(*f.db, kSupervisor, QStringLiteral("李监督"), QStringLiteral("2468"));
        return refusal([&] {
            publishSubject(*f.db, f.code, QStringLiteral("甲"), QStringLiteral("1357"), QStringLiteral("2468"),
                           QStringLiteral("2026-12-14 12:00:00"));
        });
    }
};

}  // namespace

class TestSecondAveraging : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void publishedExamplesAreReproduced_data();
    void publishedExamplesAreReproduced();
    void threeRoomsAreBalancedOnceAllAreIn();
    void aCorrectionBalancesEveryRoomAgain();
    void smallRoomsAndSingleRooms();
    void switchingOffPutsTheRawResultsBack();
    void aBalancingIsOneRowTheCheckReads();
    void roomsInTheOrderPeopleCountThem_data();
    void roomsInTheOrderPeopleCountThem();
};

// Published worked examples of the room coefficient: a room's average from
// its total and the candidates who sat, the coefficient R / An, a
// candidate's balanced result.
void TestSecondAveraging::publishedExamplesAreReproduced_data() {
    QTest::addColumn<double>("roomTotal");
    QTest::addColumn<int>("sat");
    QTest::addColumn<double>("grand");
    QTest::addColumn<double>("average");
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<int>("places");
    // 高安市乡镇水务站招聘面试加权说明（职位代码101520001），8月16日1、2考场
    // (www.ges-training.com/n1183048c1564.aspx): averages and R to four
    // decimals, coefficient to four (R there is the pooled mean 3365.34/46).
    QTest::newRow("高安 1考场") << 1620.66 << 22 << 73.1596 << 73.6664 << 0.9931 << 4;
    QTest::newRow("高安 2考场") << 1452.89 << 20 << 73.1596 << 72.6445 << 1.0071 << 4;
    // 河南省特岗教师招聘 面试加权计算办法，音乐两个考场
    // (alvindonovanequitypartnersfundspc.com/n689573c1651.aspx): averages
    // and R to two decimals, coefficient to two (R = 3017.30/38 = 79.40).
    QTest::newRow("特岗 音乐A") << 1522.42 << 20 << 79.40 << 76.12 << 1.04 << 2;
    QTest::newRow("特岗 音乐B") << 1494.88 << 18 << 79.40 << 83.05 << 0.96 << 2;
}

void TestSecondAveraging::publishedExamplesAreReproduced() {
    QFETCH(double, roomTotal);
    QFETCH(int, sat);
    QFETCH(double, grand);
    QFETCH(double, average);
    QFETCH(double, coefficient);
    QFETCH(int, places);
    auto toPlaces = [&](double v) { return QString::number(v, 'f', places).toDouble(); };
    QCOMPARE(toPlaces(averageToFourDecimals(roomTotal, sat)), average);
    QCOMPARE(toPlaces(balancingCoefficient(grand, average)), coefficient);
}

// A = 86, 76, 68; R = 76.6667; X = 0.8915, 1.0088, 1.1275 (each to four
// places). 90 × 0.8915 = 80.235 → 80.24; 70 × 1.1275 = 78.925 → 78.93.
void TestSecondAveraging::threeRoomsAreBalancedOnceAllAreIn() {
    ThreeRooms day;
    day.switchOn();
    for (int i = 0; i < 14; ++i) day.save(i, day.raws[i / 5][i % 5]);
    // Not every candidate is in: nothing is balanced yet.
    QVERIFY(!storedBalance(*day.f.db, day.f.code, QStringLiteral("甲")));
    QCOMPARE(day.value(0, QStringLiteral("最后得分")), 90.0);
    QVERIFY(day.f.result(day.records[0], QStringLiteral("原始得分")).isNull());
    // The last save balances the subject.
    const TallyOutcome last = day.save(14, QStringLiteral("66"));
    QCOMPARE(last.finalMark.toDouble(), 74.42);  // 66 × 1.1275 = 74.415
    const std::optional<SubjectBalance> balance = storedBalance(*day.f.db, day.f.code, QStringLiteral("甲"));
    QVERIFY(balance);
    QCOMPARE(balance->grand, 76.6667);
    QCOMPARE(balance->rooms.size(), 3);
    QCOMPARE(balance->rooms[0].room, QStringLiteral("一考场"));
    QCOMPARE(balance->rooms[0].average, 86.0);
    QCOMPARE(balance->rooms[0].coefficient, 0.8915);
    QCOMPARE(balance->rooms[1].room, QStringLiteral("二考场"));  // rooms as people count them
    QCOMPARE(balance->rooms[1].coefficient, 1.0088);
    QCOMPARE(balance->rooms[2].coefficient, 1.1275);
    QVERIFY(balance->text().contains(QStringLiteral("一考场：5人，平均86.0000，系数0.8915")));
    // Raw kept, balanced used for the result, the weighted total and the ranks.
    QCOMPARE(day.value(0, QStringLiteral("原始得分")), 90.0);
    QCOMPARE(day.value(0, QStringLiteral("最后得分")), 80.24);
    QCOMPARE(day.value(0, QStringLiteral("总成绩")), 72.14);  // (80.24 × 60 + 60 × 40) / 100 = 72.144
    QCOMPARE(day.value(10, QStringLiteral("最后得分")), 78.93);
    QCOMPARE(day.value(6, QStringLiteral("最后得分")), 78.69);  // 78 × 1.0088 = 78.6864
    // A room that sent a correction compares the answer with its own tally of
    // the marks: it is answered with the raw result, while the stored one is balanced.
    {
        Transaction tx(*day.f.db);
        const QString pair = tallyEntryWithinTransaction(
            *day.f.db, {day.f.code, day.records[14], {{QStringLiteral("65"), QStringLiteral("65"), QStringLiteral("65")}}},
            here());
        tx.commit();
        QVERIFY2(pair.startsWith(QStringLiteral("65:")), qPrintable(pair));
        QVERIFY(day.value(14, QStringLiteral("最后得分")) != 65.0);
        QCOMPARE(day.value(14, QStringLiteral("原始得分")), 65.0);
        day.save(14, QStringLiteral("66"));
    }
    // Room 三's best (raw 70) now ranks above room 二's second (raw 78).
    QVERIFY(day.value(10, QStringLiteral("排名")) < day.value(6, QStringLiteral("排名")));
    QCOMPARE(day.value(5, QStringLiteral("排名")), 1.0);  // 80 × 1.0088 = 80.70
    // Every balanced candidate is journalled, the chain and the stored
    // results check clean, and the subject publishes after the recomputation.
    QVERIFY(journalledMoves(*day.f.db, day.f.code, QStringLiteral("二次平均")) >= 14);
    const JournalCheckResult check = checkJournal(*day.f.db);
    QVERIFY2(check.clean(), qPrintable(check.report()));
    QCOMPARE(day.publish(), QString());
}

void TestSecondAveraging::aCorrectionBalancesEveryRoomAgain() {
    ThreeRooms day;
    day.switchOn();
    day.saveAll();
    // Room 一's 82 corrected to 62: its average falls to 82, every coefficient moves.
    day.save(4, QStringLiteral("62"), QStringLiteral("2026-12-14 11:00:00"));
    const SubjectBalance balance = *storedBalance(*day.f.db, day.f.code, QStringLiteral("甲"));
    QCOMPARE(balance.rooms[0].average, 82.0);
    QCOMPARE(balance.grand, 75.3333);            // (82 + 76 + 68) / 3
    QCOMPARE(balance.rooms[0].coefficient, 0.9187);  // 75.3333 / 82
    QCOMPARE(day.value(4, QStringLiteral("原始得分")), 62.0);
    QCOMPARE(day.value(0, QStringLiteral("最后得分")), 82.68);  // 90 × 0.9187 = 82.683
    QCOMPARE(day.value(10, QStringLiteral("最后得分")), balancedResult(70, balance.rooms[2].coefficient));  // 三考场
    QVERIFY(balanceDifferences(*day.f.db, day.f.code, QStringLiteral("甲")).isEmpty());
    // Results, weighted totals and ranks agree with an independent recomputation.
    QCOMPARE(day.publish(), QString());
    // A balanced result edited behind Kelvor's back is named by the check.
    day.f.db->exec(QStringLiteral("update 二次平均系数 set 系数=1.2 where 考场='三考场'"));
    QVERIFY(balanceDifferences(*day.f.db, day.f.code, QStringLiteral("甲"))
                .join(QString())
                .contains(QStringLiteral("三考场：二次平均系数存为1.2000，重算为")));
}

void TestSecondAveraging::smallRoomsAndSingleRooms() {
    // Rooms of two candidates each with a minimum of five: named, and left
    // out unless kept.
    ThreeRooms day(3, 2);
    day.switchOn();
    day.saveAll(2);
    QVERIFY(!storedBalance(*day.f.db, day.f.code, QStringLiteral("甲")));  // none has five
    const BalancingPlan plan = planBalancing(*day.f.db, day.f.code, QStringLiteral("甲"));
    QCOMPARE(plan.smallRooms.size(), 3);
    QCOMPARE(plan.withoutResult, 0);
    QVERIFY(refusal([&] { balanceSubject(*day.f.db, here(), day.f.code, QStringLiteral("甲"), {}); })
                .contains(QStringLiteral("只有0个考场参加平衡")));
    const SubjectBalance kept = balanceSubject(*day.f.db, here(), day.f.code, QStringLiteral("甲"),
                                               {QStringLiteral("一考场"), QStringLiteral("二考场")});
    QCOMPARE(kept.includedRooms(), 2);
    QCOMPARE(day.value(4, QStringLiteral("最后得分")), 70.0);  // room 三 left out: unchanged
    QVERIFY(day.f.result(day.records[4], QStringLiteral("原始得分")).toDouble() == 70.0);
    QVERIFY(day.value(0, QStringLiteral("最后得分")) < 90.0);
    // A later save keeps the decisions: room 三 stays out.
    day.save(5, QStringLiteral("68"));
    QCOMPARE(day.value(5, QStringLiteral("最后得分")), 68.0);
    QVERIFY(!storedBalance(*day.f.db, day.f.code, QStringLiteral("甲"))->rooms[2].included);  // 三考场, third in order

    // One room only: left as it is, and balancing it by hand is refused.
    ThreeRooms single(1, 5);
    single.switchOn();
    single.saveAll();
    QVERIFY(!storedBalance(*single.f.db, single.f.code, QStringLiteral("甲")));
    QCOMPARE(single.value(0, QStringLiteral("最后得分")), 90.0);
    QVERIFY(refusal([&] { balanceSubject(*single.f.db, here(), single.f.code, QStringLiteral("甲"), {}); })
                .contains(QStringLiteral("只有1个考场")));
    // A candidate with a result and no room stops a balancing by hand.
    single.f.db->exec(QStringLiteral("update 评委考生 set 考场=null where 自动编号=?"), {single.records[0]});
    QVERIFY(refusal([&] { balanceSubject(*single.f.db, here(), single.f.code, QStringLiteral("甲"), {}); })
                .contains(QStringLiteral("1位已有成绩的考生没有填写考场")));
    // Balancing off: nothing balanced, however many rooms.
    ThreeRooms off;
    off.saveAll();
    QVERIFY(!storedBalance(*off.f.db, off.f.code, QStringLiteral("甲")));
    QVERIFY(refusal([&] { balanceSubject(*off.f.db, here(), off.f.code, QStringLiteral("甲"), {}); })
                .contains(QStringLiteral("没有打开“二次平均”")));
    // Switched on once every candidate is in: balanced at once.
    off.switchOn();
    QCOMPARE(storedBalance(*off.f.db, off.f.code, QStringLiteral("甲"))->grand, 76.6667);
    QCOMPARE(off.value(0, QStringLiteral("最后得分")), 80.24);
}

void TestSecondAveraging::switchingOffPutsTheRawResultsBack() {
    ThreeRooms day;
    day.switchOn();
    day.saveAll();
    QVERIFY(storedBalance(*day.f.db, day.f.code, QStringLiteral("甲")));
    setBalancingSettings(*day.f.db, day.f.code, {false, 5}, here(QStringLiteral("2026-12-14 13:00:00")));
    QVERIFY(!storedBalance(*day.f.db, day.f.code, QStringLiteral("甲")));
    for (int i = 0; i < 15; ++i) {
        QCOMPARE(day.value(i, QStringLiteral("最后得分")), day.raws[i / 5][i % 5].toDouble());
        QVERIFY(day.f.result(day.records[i], QStringLiteral("原始得分")).isNull());
    }
    QCOMPARE(day.value(0, QStringLiteral("排名")), 1.0);
    QVERIFY(journalledMoves(*day.f.db, day.f.code, QStringLiteral("取消二次平均")) >= 14);
    QVERIFY(checkJournal(*day.f.db).clean());
}

// A correction that moves the whole subject writes one row for the
// balancing (each moved result before and after, the coefficients) beside
// the saved candidate's own; the check follows the moves, so a balanced
// result changed outside Kelvor is still named, and undo still works.
void TestSecondAveraging::aBalancingIsOneRowTheCheckReads() {
    ThreeRooms day;
    day.switchOn();
    day.saveAll();
    const qint64 rowsBefore = day.f.db->scalar(QStringLiteral("select count(*) from 修改记录")).toLongLong();
    day.save(0, QStringLiteral("95"));  // moves room 一's average, so every balanced result moves
    QCOMPARE(day.f.db->scalar(QStringLiteral("select count(*) from 修改记录")).toLongLong(), rowsBefore + 2);
    const QVector<JournalRow> balancings = balancingRowsAfter(*day.f.db, day.f.code, 0);
    const QHash<QString, BalancedResults> moved = balancedResultsIn(balancings.last().after);
    QVERIFY(!moved.contains(day.records[0]));  // its own row carries it
    QVERIFY(moved.contains(day.records[7]));
    QCOMPARE(moved[day.records[7]].final.toDouble(), day.value(7, QStringLiteral("最后得分")));
    QVERIFY(balancedResultsIn(balancings.last().before)[day.records[7]].final != moved[day.records[7]].final);
    QVERIFY(QString::fromUtf8(journalTextJson(balancings.last().after)).contains(QStringLiteral("\"系数\":\"R=")));
    QVERIFY2(checkJournal(*day.f.db).clean(), qPrintable(checkJournal(*day.f.db).report()));

    day.f.db->exec(QStringLiteral("update 考生得分 set 最后得分=最后得分+1 where 考生序号=?"), {day.records[7]});
    const JournalCheckResult tampered = checkJournal(*day.f.db);
    QVERIFY(!tampered.clean());
    QVERIFY2(tampered.report().contains(QStringLiteral("考生得分.最后得分")), qPrintable(tampered.report()));
    day.f.db->exec(QStringLiteral("update 考生得分 set 最后得分=最后得分-1 where 考生序号=?"), {day.records[7]});

    undoLastChange(*day.f.db, day.f.code, day.records[0],
                   {QStringLiteral("2026-12-14 11:00:00"), QStringLiteral("本机"), QStringLiteral("撤消")});
    QCOMPARE(day.value(0, QStringLiteral("原始得分")), day.raws[0][0].toDouble());
    QVERIFY2(checkJournal(*day.f.db).clean(), qPrintable(checkJournal(*day.f.db).report()));
}

void TestSecondAveraging::roomsInTheOrderPeopleCountThem_data() {
    QTest::addColumn<QStringList>("shuffled");
    QTest::addColumn<QStringList>("ordered");
    const auto names = [](std::initializer_list<const char*> texts) {
        QStringList out;
        for (const char* t : texts) out << QString::fromUtf8(t);
        return out;
    };
    QTest::newRow("Chinese numerals") << names({"三考场", "十考场", "一考场", "十二考场", "二考场"})
                                      << names({"一考场", "二考场", "三考场", "十考场", "十二考场"});
    QTest::newRow("Arabic numerals") << names({"第10考场", "第2考场", "第1考场"})
                                     << names({"第1考场", "第2考场", "第10考场"});
    QTest::newRow("plain numbers and names") << names({"10", "2", "B", "A"}) << names({"2", "10", "A", "B"});
}

void TestSecondAveraging::roomsInTheOrderPeopleCountThem() {
    QFETCH(QStringList, shuffled);
    QFETCH(QStringList, ordered);
    std::stable_sort(shuffled.begin(), shuffled.end(), roomBefore);
    QCOMPARE(shuffled, ordered);
    // A room whose candidates were all absent is listed, and never takes part.
    const QVector<CandidateRaw> raws{{QStringLiteral("1"), QStringLiteral("二考场"), 80},
                                     {QStringLiteral("2"), QStringLiteral("一考场"), 70},
                                     {QStringLiteral("3"), QStringLiteral("三考场"), 0}};
    const SubjectBalance balance = computeBalance(raws, 1);
    QCOMPARE(balance.rooms.size(), 3);
    QCOMPARE(balance.rooms[2].room, QStringLiteral("三考场"));
    QVERIFY(!balance.rooms[2].included);
    QCOMPARE(balance.grand, 75.0);
    QVERIFY(balance.text().contains(QStringLiteral("三考场：考生均缺考，未参加平衡")));
}

QTEST_GUILESS_MAIN(TestSecondAveraging)
#include "tst_second_averaging.moc"
