/*
 * Checks how interview marks become stored results: judges' marks are read, trimmed, weighted,
 * rounded, ranked within a subject and journalled. The database tests go through an
 * InterviewFixture, which supplies an interview and its candidates. They save with its save or
 * saveTotals, or with tallyCandidate on a request they have adjusted, and then read the tables
 * back with plain SQL. Two kinds of oracle recur: figures worked out by hand in the data rows, and
 * a slower independent route to the same answer, such as rerankSubject, roundMarkAsText or
 * referenceRows. Tests of refusals and failures compare a text snapshot of the tables from before
 * and after, so a half-done save shows up as a difference.
 */
#include "store/Database.h"
#include "scoring/EntryTally.h"
#include "scoring/Journal.h"
#include "scoring/JournalSnapshot.h"
#include "scoring/Marks.h"
#include "scoring/Ranking.h"
#include "store/Schema.h"
#include "scoring/Tally.h"
#include "support/InterviewFixture.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <limits>
#include <thread>

using namespace kelvor;
using kelvor::test::InterviewFixture;

namespace {

// Every row of every table as text, to prove a failed operation changed nothing.
QStringList snapshot(Database& db) {
    // Each line begins with its table's name and a bar, which undoRestoresMarksAndRanks relies on
    // to filter whole tables out. A null and an empty string give the same text here, so a change
    // from one to the other would go unnoticed.
    QStringList rows;
    for (const QString& table : kelvor::test::tableNames(db)) {
        // Ordering by the first column keeps two snapshots comparable, since SQL promises no row
        // order without it.
        Statement st = db.prepare(QStringLiteral("select * from \"%1\" order by 1").arg(table));
        while (st.next()) {
            QStringList cells{table};
            for (int c = 0; c < st.columnCount(); ++c) cells << st.value(c).toString();
            rows << cells.join(QLatin1Char('|'));
        }
    }
    return rows;
}

// Returns the ranks in the order of the given records, not in rank order, so an expected list
// reads candidate by candidate. The column name is spliced into the SQL because an identifier
// cannot be bound as a parameter.
QVector<qint64> ranksOf(Database& db, const QStringList& records, const QString& column) {
    QVector<qint64> ranks;
    for (const QString& r : records)
        ranks << db.scalar(QStringLiteral("select %1 from 考生得分 where 考生序号=?").arg(column), {r}).toLongLong();
    return ranks;
}

}  // namespace

// Qt Test runs the private slots as tests and feeds a test from the slot of the same name ending
// in _data, once for each row. A new test must therefore be declared in this section to run at
// all, and a renamed test must be renamed together with its data slot. The tests share no members,
// so they do not depend on the order they run in.
class TestTally : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trimmedMean_data();
    void trimmedMean();
    void markText_data();
    void markText();
    void judgeTotals_data();
    void judgeTotals();
    void structureMarks_data();
    void structureMarks();
    void zeroedCellsComeBack();
    void totalsWithWrittenMarks_data();
    void totalsWithWrittenMarks();
    void rankingTiesAndSubjects();
    void unmarkedCandidateLeavesRanking();
    void anySaveOrderGivesTheSameRanks();
    void savesMoveRanksAsTheFullRankingWould();
    void concurrentSavesRankAsOneAfterAnother();
    void secondRoomIsToldOfTheFirstRoomsSave();
    void failureInTheMiddleChangesNothing();
    void fullDiskIsToldInChinese();
    void oversizedInterviewIsRefused();
    void displayLine();
    void entryMessageTalliesLikeTheGrid();
    void entryMessageThatDoesNotFitIsRefused_data();
    void entryMessageThatDoesNotFitIsRefused();
    void readingMarks_data();
    void readingMarks();
    void checkingMarks_data();
    void checkingMarks();
    void roundedMarksAddUp();
    void roundingAgreesWithTheMarkText_data();
    void roundingAgreesWithTheMarkText();
    void repeatedSaveWritesNothing();
    void journalChainsEveryChange();
    void snapshotIsTheJsonOfTheRows();
    void undoRestoresMarksAndRanks();
    void journalIsAppendOnly();
};

void TestTally::trimmedMean_data() {
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one judge") << QVector<double>{80} << QStringLiteral("80.00");
    // With two marks, dropping the highest and the lowest would leave nothing to divide by, so
    // both count: 170 / 2 = 85.
    QTest::newRow("two judges, no trimming") << QVector<double>{80, 90} << QStringLiteral("85.00");
    // The marks sum to 415; without 95 and 70 that leaves 250 over three judges, 83.33.
    QTest::newRow("five judges") << QVector<double>{70, 80, 80, 90, 95} << QStringLiteral("83.33");
    // Only one of the two 90s is dropped: 260 - 90 - 80 = 90 over one remaining judge. Dropping
    // both would leave no mark at all.
    QTest::newRow("tie for highest drops one") << QVector<double>{90, 90, 80} << QStringLiteral("90.00");
    QTest::newRow("all equal") << QVector<double>{75, 75, 75, 75} << QStringLiteral("75.00");
}

void TestTally::trimmedMean() {
    QFETCH(QVector<double>, values);
    QFETCH(QString, expected);
    double sum = 0;
    for (double v : values) sum += v;
    const double high = *std::max_element(values.begin(), values.end());
    const double low = *std::min_element(values.begin(), values.end());
    // trimmedMean gets only the sum, the extremes and the count, never the list itself. Its result
    // is compared as two-decimal text because the mean is not rounded to hundredths here: 250 / 3
    // has no end.
    QCOMPARE(QString::asprintf("%.2f", kelvor::trimmedMean(sum, high, low, int(values.size()))), expected);
}

void TestTally::markText_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("two decimals") << QVariant(85.33) << QStringLiteral("85.33");
    QTest::newRow("trailing zero") << QVariant(85.30) << QStringLiteral("85.3");
    QTest::newRow("whole") << QVariant(85.0) << QStringLiteral("85");
    QTest::newRow("zero") << QVariant(0.0) << QStringLiteral("0");
    // An empty value gives empty text and a stored zero gives "0", so the two stay distinguishable
    // in what is shown.
    QTest::newRow("empty") << QVariant() << QString();
    // In binary floating point 0.1 + 0.2 is slightly more than 0.3; roundMark has to remove that
    // remainder before the text is made.
    QTest::newRow("rounded sum") << QVariant(roundMark(0.1 + 0.2)) << QStringLiteral("0.3");
}

void TestTally::markText() {
    QFETCH(QVariant, stored);
    QFETCH(QString, text);
    QCOMPARE(kelvor::markText(stored), text);
}

void TestTally::judgeTotals_data() {
    QTest::addColumn<QStringList>("totals");
    QTest::addColumn<double>("finalMark");
    QTest::addColumn<double>("highest");
    QTest::addColumn<double>("lowest");
    QTest::newRow("one judge") << QStringList{QStringLiteral("80")} << 80.0 << 80.0 << 80.0;
    QTest::newRow("two judges") << QStringList{QStringLiteral("80"), QStringLiteral("90")} << 85.0 << 90.0 << 80.0;
    QTest::newRow("five judges") << QStringList{QStringLiteral("70"), QStringLiteral("80"), QStringLiteral("80"),
                                                QStringLiteral("90"), QStringLiteral("95")}
                                 << 83.33 << 95.0 << 70.0;
    QTest::newRow("tied highest") << QStringList{QStringLiteral("90"), QStringLiteral("90"), QStringLiteral("80")}
                                  << 90.0 << 90.0 << 80.0;
    // Only " 80 " and "90" count, so two judges remain and nothing is trimmed: 170 / 2 = 85. If
    // the zero counted as a mark, the lowest would be 0 and not 80. The blanks around 80 do not
    // make it unreadable.
    QTest::newRow("zero, empty and text left out")
        << QStringList{QStringLiteral("0"), QStringLiteral(""), QStringLiteral("abc"), QStringLiteral(" 80 "),
                       QStringLiteral("90")}
        << 85.0 << 90.0 << 80.0;
    // With no usable mark the results are stored as 0, without a division by a count of zero.
    QTest::newRow("nobody marked") << QStringList{QString(), QString(), QString(), QString(), QString()} << 0.0
                                   << 0.0 << 0.0;
}

void TestTally::judgeTotals() {
    QFETCH(QStringList, totals);
    QFETCH(double, finalMark);
    QFETCH(double, highest);
    QFETCH(double, lowest);
    // The empty weight list makes an interview without structure items, so each judge gives just
    // one typed total. The number of totals in the data row sets the number of judges.
    InterviewFixture f({}, int(totals.size()));
    const QString record = f.candidates(QStringLiteral("甲"), 1).first();
    const TallyOutcome out = f.saveTotals(record, totals);
    QCOMPARE(out.finalMark.toDouble(), finalMark);
    QCOMPARE(f.result(record, QStringLiteral("最后得分")).toDouble(), finalMark);
    QCOMPARE(f.result(record, QStringLiteral("最高分")).toDouble(), highest);
    QCOMPARE(f.result(record, QStringLiteral("最低分")).toDouble(), lowest);
    QCOMPARE(f.result(record, QStringLiteral("结构得分")).toDouble(), 0.0);
    // An interview without items must not leave item rows behind, not even rows of zeros.
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 结构得分")).toInt(), 0);
}

void TestTally::structureMarks_data() {
    QTest::addColumn<QVector<int>>("weights");
    // One inner list per judge: the typed total comes first, then one mark for each item in the
    // order of the weights.
    QTest::addColumn<QVector<QStringList>>("marks");
    QTest::addColumn<QStringList>("judgeTotals");  // 面试总分 per judge, as text
    QTest::addColumn<QStringList>("itemFinals");   // 结构得分.最后得分 per item, as text
    QTest::addColumn<QString>("finalMark");
    QTest::addColumn<QString>("structureMark");

    // On the ten-point scale a mark is worth weight * mark / 10: 8 gives 32 of 40 and 9 gives 54
    // of 60, together 86.
    QTest::newRow("ten-point marks")
        << QVector<int>{40, 60} << QVector<QStringList>{{QString(), QStringLiteral("8"), QStringLiteral("9")}}
        << QStringList{QStringLiteral("86")} << QStringList{QStringLiteral("32"), QStringLiteral("54")}
        << QStringLiteral("86") << QStringLiteral("86");
    // A single mark above 10 puts all judges on the hundred-point scale. The first judge's 8 and 9
    // then give only 3.2 + 5.4 = 8.6, the second's 85 and 90 give 34 + 54 = 88. The items average
    // to (3.2 + 34) / 2 = 18.6 and (5.4 + 54) / 2 = 29.7. The smallerScale list of checkMarks
    // points out such cells.
    QTest::newRow("one hundred-point mark switches everyone")
        << QVector<int>{40, 60}
        << QVector<QStringList>{{QString(), QStringLiteral("8"), QStringLiteral("9")},
                                {QString(), QStringLiteral("85"), QStringLiteral("90")}}
        << QStringList{QStringLiteral("8.6"), QStringLiteral("88")}
        << QStringList{QStringLiteral("18.6"), QStringLiteral("29.7")} << QStringLiteral("48.3")
        << QStringLiteral("48.3");
    // The switch of scale needs a mark strictly above 10. Were 10 itself enough, this judge would
    // get 5 + 4 = 9 and not 90.
    QTest::newRow("a mark of exactly 10 stays ten-point")
        << QVector<int>{50, 50} << QVector<QStringList>{{QString(), QStringLiteral("10"), QStringLiteral("8")}}
        << QStringList{QStringLiteral("90")} << QStringList{QStringLiteral("50"), QStringLiteral("40")}
        << QStringLiteral("90") << QStringLiteral("90");
    // Each weight is used as it stands: 8 of 10 on a weight of 30 is 24, twice that is 48. Scaling
    // the weights up to 100 would give 80.
    QTest::newRow("weights not adding to 100 are not normalised")
        << QVector<int>{30, 30} << QVector<QStringList>{{QString(), QStringLiteral("8"), QStringLiteral("8")}}
        << QStringList{QStringLiteral("48")} << QStringList{QStringLiteral("24"), QStringLiteral("24")}
        << QStringLiteral("48") << QStringLiteral("48");
    // The first judge's typed 99 gives way to 40 + 30 = 70, while the second judge has no item
    // marks and keeps the typed 77, so the final mark is 73.5. The items average only over judges
    // who marked them, so the structure mark stays 70 and the two figures differ.
    QTest::newRow("typed total used only without structure marks")
        << QVector<int>{50, 50}
        << QVector<QStringList>{{QStringLiteral("99"), QStringLiteral("8"), QStringLiteral("6")},
                                {QStringLiteral("77"), QString(), QString()}}
        << QStringList{QStringLiteral("70"), QStringLiteral("77")}
        << QStringList{QStringLiteral("40"), QStringLiteral("30")} << QStringLiteral("73.5")
        << QStringLiteral("70");
    // Trimming works on each item as well as on the judges' totals: of 90, 70 and 85 only 85 is
    // left. A plain mean would be 81.67.
    QTest::newRow("three judges trim each item")
        << QVector<int>{100}
        << QVector<QStringList>{{QString(), QStringLiteral("9")},
                                {QString(), QStringLiteral("7")},
                                {QString(), QStringLiteral("8.5")}}
        << QStringList{QStringLiteral("90"), QStringLiteral("70"), QStringLiteral("85")}
        << QStringList{QStringLiteral("85")} << QStringLiteral("85") << QStringLiteral("85");
}

void TestTally::structureMarks() {
    QFETCH(QVector<int>, weights);
    QFETCH(QVector<QStringList>, marks);
    QFETCH(QStringList, judgeTotals);
    QFETCH(QStringList, itemFinals);
    QFETCH(QString, finalMark);
    QFETCH(QString, structureMark);
    InterviewFixture f(weights, int(marks.size()));
    const QString record = f.candidates(QStringLiteral("甲"), 1).first();
    const TallyOutcome out = f.save(record, marks);

    QStringList totals;
    // Read in judge order so that the list lines up with the rows of marks that were saved.
    Statement st = f.db->prepare(QStringLiteral("select 面试总分 from 考官打分 where 考生序号=? order by 评委序号"));
    st.bind({record});
    while (st.next()) totals << kelvor::markText(st.value(0));
    QCOMPARE(totals, judgeTotals);

    QStringList items;
    // Item rows are read by ascending row id, which the expected lists take to be the order of the
    // weights.
    Statement it = f.db->prepare(QStringLiteral("select 最后得分 from 结构得分 where 考生序号=? order by 自动编号"));
    it.bind({record});
    while (it.next()) items << kelvor::markText(it.value(0));
    QCOMPARE(items, itemFinals);
    QCOMPARE(kelvor::markText(out.finalMark), finalMark);
    QCOMPARE(kelvor::markText(out.structureMark), structureMark);
    // The outcome returned to the caller and the stored row must agree, so the structure mark is
    // checked in both places.
    QCOMPARE(kelvor::markText(f.result(record, QStringLiteral("结构得分"))), structureMark);
}

// A cell is QPoint(column, judge row), with column 0 the typed total. The outcome lists the cells
// that were read but counted as 0, whether blank or not a number.
void TestTally::zeroedCellsComeBack() {
    InterviewFixture f({50, 50}, 2);
    const QString record = f.candidates(QStringLiteral("甲"), 1).first();
    const TallyOutcome out = f.save(record, {{QString(), QStringLiteral("8"), QStringLiteral("x")},
                                             {QStringLiteral("total?"), QString(), QString()}});
    QVERIFY(out.zeroedCells.contains(QPoint(2, 0)));
    QVERIFY(out.zeroedCells.contains(QPoint(1, 1)));
    // The second judge has no item marks, so the typed total is read after all, and "total?" is no
    // number.
    QVERIFY(out.zeroedCells.contains(QPoint(0, 1)));
    QVERIFY(!out.zeroedCells.contains(QPoint(1, 0)));
    QVERIFY(!out.zeroedCells.contains(QPoint(0, 0)));  // the typed total is not read when marks exist
}

void TestTally::totalsWithWrittenMarks_data() {
    QTest::addColumn<QString>("writtenBox");  // "-" keeps the stored mark
    QTest::addColumn<double>("storedWritten");
    QTest::addColumn<QStringList>("totals");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("written");
    // With interview and written weights of 60 and 40, the total is 85 * 0.6 + 60 * 0.4 = 51 + 24
    // = 75.
    QTest::newRow("box written mark") << QStringLiteral("60") << 0.0 << QStringList{QStringLiteral("85")} << 75.0
                                      << 60.0;
    QTest::newRow("stored written mark") << QStringLiteral("-") << 60.0 << QStringList{QStringLiteral("85")}
                                         << 75.0 << 60.0;
    // An unreadable box counts as 0 and replaces the stored 70: the total is the interview's share
    // alone, 85 * 0.6 = 51. It does not fall back to the stored mark as an untouched box does.
    QTest::newRow("box not a number") << QStringLiteral("abc") << 70.0 << QStringList{QStringLiteral("85")} << 51.0
                                      << 0.0;
    // Without an interview mark the total stays 0 and not 90 * 0.4 = 36, yet the written mark
    // itself is still stored.
    QTest::newRow("written mark alone gives no total") << QStringLiteral("90") << 0.0 << QStringList{QString()}
                                                       << 0.0 << 90.0;
}

void TestTally::totalsWithWrittenMarks() {
    QFETCH(QString, writtenBox);
    QFETCH(double, storedWritten);
    QFETCH(QStringList, totals);
    QFETCH(double, total);
    QFETCH(double, written);
    InterviewFixture f({}, int(totals.size()), 60, 40);
    const QString record = f.candidates(QStringLiteral("甲"), 1, {storedWritten}).first();
    TallyRequest rq = f.request(record, {totals});
    // Otherwise the request's writtenMark stays as the fixture made it, and the save uses the mark
    // already stored for the candidate.
    if (writtenBox != QStringLiteral("-")) rq.writtenMark = writtenBox;
    tallyCandidate(*f.db, rq);
    QCOMPARE(f.result(record, QStringLiteral("总成绩")).toDouble(), total);
    QCOMPARE(f.result(record, QStringLiteral("笔试得分")).toDouble(), written);
}

// Equal marks share a rank and the next rank is skipped, so 90, 85, 85, 80 give 1, 2, 2, 4. The 99
// in the other subject would push all of them down by one if subjects were ranked together.
void TestTally::rankingTiesAndSubjects() {
    InterviewFixture f({}, 1);
    const QStringList a = f.candidates(QStringLiteral("甲"), 4);
    const QStringList b = f.candidates(QStringLiteral("乙"), 2);
    f.saveTotals(b[0], {QStringLiteral("50")});
    f.saveTotals(b[1], {QStringLiteral("99")});
    const QStringList marks = {QStringLiteral("90"), QStringLiteral("85"), QStringLiteral("85"), QStringLiteral("80")};
    for (int i = 0; i < 4; ++i) f.saveTotals(a[i], {marks[i]});
    QCOMPARE(ranksOf(*f.db, a, QStringLiteral("排名")), (QVector<qint64>{1, 2, 2, 4}));
    QCOMPARE(ranksOf(*f.db, a, QStringLiteral("总排名")), (QVector<qint64>{1, 2, 2, 4}));
    QCOMPARE(ranksOf(*f.db, b, QStringLiteral("排名")), (QVector<qint64>{2, 1}));
    // Rank 0 stands for not ranked; here nobody has a structure mark to be ranked by.
    QCOMPARE(ranksOf(*f.db, a, QStringLiteral("结构排名")), (QVector<qint64>{0, 0, 0, 0}));
}

void TestTally::unmarkedCandidateLeavesRanking() {
    InterviewFixture f({}, 1);
    const QStringList a = f.candidates(QStringLiteral("甲"), 3);
    f.saveTotals(a[0], {QStringLiteral("70")});
    f.saveTotals(a[1], {QStringLiteral("90")});
    f.saveTotals(a[2], {QStringLiteral("80")});
    QCOMPARE(ranksOf(*f.db, a, QStringLiteral("排名")), (QVector<qint64>{3, 1, 2}));
    // Saving an empty total takes the leader out of the ranking: the candidate's rank becomes 0,
    // and the two behind move up from 2 and 3 to 1 and 2.
    f.saveTotals(a[1], {QString()});
    QCOMPARE(ranksOf(*f.db, a, QStringLiteral("排名")), (QVector<qint64>{2, 0, 1}));
    QCOMPARE(ranksOf(*f.db, a, QStringLiteral("总排名")), (QVector<qint64>{2, 0, 1}));
    QCOMPARE(f.result(a[1], QStringLiteral("总成绩")).toDouble(), 0.0);
}

void TestTally::anySaveOrderGivesTheSameRanks() {
    // The fixed seed makes a failure repeatable.
    QRandomGenerator random(7);
    const int count = 12;
    QVector<QVector<QStringList>> marks(count);
    // Marks run from 5 to 9, so with three judges and trimming per item equal results are likely,
    // and ties are where the order of saves could matter.
    for (auto& m : marks)
        for (int j = 0; j < 3; ++j)
            m.push_back({QString(), QString::number(5 + random.bounded(5)), QString::number(5 + random.bounded(5))});
    QVector<double> written;
    for (int i = 0; i < count; ++i) written << 50 + random.bounded(40);

    // Each call works in a fresh interview with the same marks, so only the order of saves
    // differs. The ranks are collected by candidate, not by time of saving, which makes the lists
    // of two runs directly comparable.
    auto ranksAfter = [&](QVector<int> order, bool rerankFromScratch) {
        InterviewFixture f({50, 50}, 3);
        const QStringList records = f.candidates(QStringLiteral("甲"), count, written);
        for (int i : order) f.save(records[i], marks[i]);
        if (rerankFromScratch) {
            // Clearing the ranks first makes the reference independent of what the saves left: any
            // rank that rerankSubject failed to write would stay 0.
            f.db->exec(QStringLiteral("update 考生得分 set 排名=0, 总排名=0, 结构排名=0, 结构总排名=0"));
            rerankSubject(*f.db, f.code, QStringLiteral("甲"));
        }
        QVector<qint64> all;
        for (const char16_t* c : {u"排名", u"总排名", u"结构排名", u"结构总排名"})
            all += ranksOf(*f.db, records, QString::fromUtf16(c));
        return all;
    };
    QVector<int> forward(count);
    std::iota(forward.begin(), forward.end(), 0);
    QVector<int> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    QVector<int> backward(forward.rbegin(), forward.rend());

    // The reference is a full ranking after the forward order. The first comparison then tests the
    // saves' own ranking, the other two test that order does not matter.
    const QVector<qint64> expected = ranksAfter(forward, true);
    QCOMPARE(ranksAfter(forward, false), expected);
    QCOMPARE(ranksAfter(backward, false), expected);
    QCOMPARE(ranksAfter(shuffled, false), expected);
}

// After every one of many random saves (ties, candidates leaving and
// re-entering the ranking, two subjects, candidates moving between them,
// changed written marks) every stored
// rank equals a full ranking of the subject from scratch.
void TestTally::savesMoveRanksAsTheFullRankingWould() {
    // A failure repeats with the same seed, as long as the random draws below keep their number
    // and order; an extra draw changes every later step.
    QRandomGenerator random(11);
    InterviewFixture f({50, 50}, 3);
    QStringList records = f.candidates(QStringLiteral("甲"), 20);
    records += f.candidates(QStringLiteral("乙"), 8);
    // So few values produce many ties. "0" counts as no mark, so some candidates lose single items
    // without dropping out altogether.
    const QStringList markSet = {QStringLiteral("0"), QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("8.5"),
                                 QStringLiteral("9")};
    auto ranks = [&f] {
        QVector<QVector<QVariant>> all;
        Statement st = f.db->prepare(QStringLiteral("select 编号, 排名, 总排名, 结构排名, 结构总排名 from 考生得分 order by 编号"));
        while (st.next()) all.push_back({st.value(0), st.value(1), st.value(2), st.value(3), st.value(4)});
        return all;
    };
    for (int save = 0; save < 300; ++save) {
        const QString& record = records[random.bounded(records.size())];
        if (random.bounded(15) == 0) {
            // Now and then a candidate moves to the other subject, as the roster
            // moves one: both subjects ranked whole; later saves move from there.
            Transaction move(*f.db);
            // The case expression flips the subject whichever it is now. One subject loses a
            // candidate and the other gains one, so ranks can shift in both.
            f.db->exec(QStringLiteral("update 评委考生 set 考试科目=case 考试科目 when '甲' then '乙' else '甲' end "
                                      "where 自动编号=?"),
                       {record});
            for (const QString& subject : {QStringLiteral("甲"), QStringLiteral("乙")}) rerankSubject(*f.db, f.code, subject);
            move.commit();
        }
        QVector<QStringList> marks;
        const bool blank = random.bounded(10) == 0;  // now and then a candidate drops out of the ranking
        for (int j = 0; j < 3; ++j)
            marks.push_back({QString(), blank ? QStringLiteral("0") : markSet[random.bounded(markSet.size())],
                             blank ? QStringLiteral("0") : markSet[random.bounded(markSet.size())]});
        // The written mark is 60, 70 or 80, so the total ranks can change even where the interview
        // marks stay the same.
        TallyRequest rq = f.request(record, marks);
        rq.writtenMark = QString::number(60 + 10 * random.bounded(3));
        tallyCandidate(*f.db, rq);
        // Must be read before the full ranking overwrites the ranks. Inside the open transaction
        // the same connection sees the new ranks, so the second call of ranks() returns the
        // reference.
        const auto stored = ranks();
        // Leaving this uncommitted matters beyond cleanliness: a committed full ranking would
        // repair any wrong rank after each save, and an error that builds up over several saves
        // could not be seen.
        Transaction full(*f.db);  // rolled back: only to read what the full ranking gives
        for (const QString& subject : {QStringLiteral("甲"), QStringLiteral("乙")}) rerankSubject(*f.db, f.code, subject);
        QCOMPARE(stored, ranks());
    }
}

// Several programs save candidates of one subject at the same moment, each
// through its own connection: every rank ends as the saves one after another
// would leave it, and the journal's chain stays whole.
void TestTally::concurrentSavesRankAsOneAfterAnother() {
    InterviewFixture f({50, 50}, 3);
    const QStringList records = f.candidates(QStringLiteral("甲"), 30);
    // 150 saves fall on 30 candidates, so rooms also collide on the same candidate and not only on
    // the subject's ranks.
    constexpr int kRooms = 6, kSaves = 25;
    std::vector<std::thread> rooms;
    std::atomic<int> failures{0};
    for (int room = 0; room < kRooms; ++room)
        rooms.emplace_back([&, room] {
            // An exception that leaves a thread's function ends the whole program, so it is caught
            // and counted here, and the count is checked on the main thread after all rooms have
            // joined.
            try {
                auto db = f.reopen();
                // Each room has its own generator with its own seed, because one generator must
                // not be used by several threads unguarded. What a room saves is therefore fixed;
                // only the interleaving varies from run to run.
                QRandomGenerator random(quint32(100 + room));
                for (int save = 0; save < kSaves; ++save) {
                    QVector<QStringList> marks;
                    for (int j = 0; j < 3; ++j)
                        marks.push_back({QString(), QString::number(5 + random.bounded(6)), QString::number(5 + random.bounded(6))});
                    TallyRequest rq = f.request(records[random.bounded(records.size())], marks);
                    rq.change = ChangeSource{QStringLiteral("2026-12-12 09:30:00"), QStringLiteral("考场%1").arg(room + 1),
                                             QStringLiteral("保存")};
                    tallyCandidate(*db, rq);
                }
            } catch (const DbError& e) {
                qWarning("room %d: %s", room, qPrintable(e.message()));
                ++failures;
            }
        });
    for (auto& room : rooms) room.join();
    QCOMPARE(failures.load(), 0);
    auto ranks = [&f] {
        QStringList all;
        Statement st = f.db->prepare(QStringLiteral("select 考生序号, 排名, 总排名, 结构排名, 结构总排名 from 考生得分 order by 考生序号"));
        while (st.next())
            all << QStringLiteral("%1 %2 %3 %4 %5").arg(st.text(0), st.text(1), st.text(2), st.text(3), st.text(4));
        return all;
    };
    const QStringList stored = ranks();
    // One result row per candidate: two rooms saving the same candidate at once must not each
    // leave a row of their own.
    QCOMPARE(stored.size(), records.size());
    {
        Transaction full(*f.db);  // rolled back: only to read what the full ranking gives
        rerankSubject(*f.db, f.code, QStringLiteral("甲"));
        QCOMPARE(stored, ranks());
    }
    // Two rooms appending after the same previous journal row would fork the chain, which this
    // check would report as a broken row.
    QCOMPARE(firstBrokenJournalRow(*f.db), std::nullopt);
}

// Two rooms opened one candidate; the first saves. The second room's save
// is refused with what the first stored and when, changing nothing; saved
// again knowingly, it goes through.
void TestTally::secondRoomIsToldOfTheFirstRoomsSave() {
    InterviewFixture f({}, 3);
    const QString r = f.candidates(QStringLiteral("甲"), 1).first();
    auto otherRoom = f.reopen();
    // 0 means no change has been journalled for this candidate yet. Both rooms carry this number
    // as what they saw when opening.
    const qint64 opened = lastChangeNumber(*f.db, f.code, r);
    QCOMPARE(opened, 0);
    TallyRequest first = f.request(r, {{QStringLiteral("85")}, {QStringLiteral("80")}, {QStringLiteral("90")}});
    first.change = ChangeSource{QStringLiteral("2026-12-12 09:31:05"), QStringLiteral("考场 二"), QStringLiteral("保存")};
    // seenChange is compared with the candidate's latest change at the time of saving. The first
    // save finds it still at 0 and goes through; that save raises the number, so the second
    // request with the same 0 is out of date.
    first.seenChange = opened;
    tallyCandidate(*otherRoom, first);

    TallyRequest second = f.request(r, {{QStringLiteral("70")}, {QStringLiteral("75")}, {QStringLiteral("72")}});
    second.change = ChangeSource{QStringLiteral("2026-12-12 09:31:09"), QStringLiteral("考场 一"), QStringLiteral("保存")};
    second.seenChange = opened;
    const QStringList before = snapshot(*f.db);
    try {
        tallyCandidate(*f.db, second);
        QFAIL("the second room overwrote the first room's save unseen");
    } catch (const SaveConflict& e) {
        // The message names time, place and operation of the other save, and the next check
        // expects the marks it stored, so the user can decide whether to overwrite them.
        QVERIFY2(e.message().contains(QStringLiteral("2026-12-12 09:31:05　考场 二（保存）")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("评委1 85，评委2 80，评委3 90")), qPrintable(e.message()));
        QCOMPARE(e.change(), lastChangeNumber(*f.db, f.code, r));
        // Taking over the conflict's number is what makes the second attempt a knowing one. Should
        // a third room save in between, the number would be out of date again.
        second.seenChange = e.change();
    }
    QCOMPARE(snapshot(*f.db), before);
    tallyCandidate(*f.db, second);
    // The second room's marks have replaced the first's: of 70, 75 and 72 the middle one is left
    // after trimming. The first room's would have given 85.
    QCOMPARE(f.result(r, QStringLiteral("最后得分")).toDouble(), 72.0);
}

void TestTally::failureInTheMiddleChangesNothing() {
    InterviewFixture f({50, 50}, 3);
    const QStringList records = f.candidates(QStringLiteral("甲"), 2);
    f.save(records[0], {{QString(), QStringLiteral("8"), QStringLiteral("7")}});
    const QStringList before = snapshot(*f.db);
    // The second item row fails, after the judge rows and the first item row were written.
    kelvor::test::injectFailureOnSecondRow(*f.db, QStringLiteral("结构得分"), QStringLiteral("注入的故障"));
    // The baseline is taken again after the failure is set up, so anything the helper itself
    // changes is not held against the save.
    const QStringList withTrigger = snapshot(*f.db);
    try {
        f.save(records[0], {{QString(), QStringLiteral("9"), QStringLiteral("9")},
                            {QString(), QStringLiteral("6"), QStringLiteral("6")}});
        QFAIL("the injected failure did not surface");
    } catch (const DbError& e) {
        QVERIFY(e.message().contains(QStringLiteral("注入的故障")));
    }
    QCOMPARE(snapshot(*f.db), withTrigger);
    // The failed save must also have ended its transaction; one left open would take in whatever
    // this connection writes next.
    QVERIFY(!f.db->inTransaction());
    QCOMPARE(before.size(), withTrigger.size());
}

void TestTally::fullDiskIsToldInChinese() {
    InterviewFixture f({50, 50}, 3);
    KELVOR_FILE_ONLY(f);
    const QStringList records = f.candidates(QStringLiteral("甲"), 60);
    // No page may be added to the file any more: some save soon needs one.
    const int pages = f.db->scalar(QStringLiteral("pragma page_count")).toInt();
    // Saves can still use free room inside existing pages, so the first ones may succeed. That is
    // why the loop goes through up to 60 candidates until one fails.
    f.db->exec(QStringLiteral("pragma max_page_count=%1").arg(pages));
    bool failed = false;
    for (const QString& r : records) {
        const QStringList before = snapshot(*f.db);
        try {
            f.save(r, {{QString(), QStringLiteral("8"), QStringLiteral("9")},
                       {QString(), QStringLiteral("7"), QStringLiteral("9")},
                       {QString(), QStringLiteral("9"), QStringLiteral("9")}});
        } catch (const DbError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("磁盘空间已满，数据没有保存。")), qPrintable(e.message()));
            QCOMPARE(snapshot(*f.db), before);  // the failed save left nothing half-done
            failed = true;
            break;
        }
    }
    // Without this the test would pass without having met a full disk at all.
    QVERIFY(failed);
    QVERIFY(!f.db->inTransaction());
}

void TestTally::oversizedInterviewIsRefused() {
    // One item more than there are mark columns. The marks passed to save are empty, so the
    // refusal has to come from the size of the interview and not from a mark.
    InterviewFixture items(QVector<int>(kStructureMarkColumns + 1, 5), 2);
    const QString record = items.candidates(QStringLiteral("甲"), 1).first();
    const QStringList before = snapshot(*items.db);
    QVERIFY_THROWS_EXCEPTION(DbError, items.save(record, {}));
    QCOMPARE(snapshot(*items.db), before);

    InterviewFixture judges({100}, kJudgeMarkColumns + 1);
    const QString other = judges.candidates(QStringLiteral("甲"), 1).first();
    try {
        judges.save(other, {});
        QFAIL("more judges than columns were accepted");
    } catch (const DbError& e) {
        // The kind tells a deliberate refusal from a failure of the database, which would also
        // arrive as a DbError.
        QCOMPARE(e.kind(), DbError::Kind::Refused);
    }
}

void TestTally::displayLine() {
    TallyOutcome out;
    out.finalMark = 85.33;
    // The second item has no final mark. The display shows it as "0", where markText would give an
    // empty text.
    out.itemFinals = {QVariant(31.5), QVariant()};
    const DisplayLine total = displayLineFor(QStringLiteral("综合岗"), out);
    QCOMPARE(total.heading, QStringLiteral("综合岗"));
    QCOMPARE(total.score, QStringLiteral("85.33"));
    const DisplayLine item = displayLineFor(QStringLiteral("综合岗"), out, 0, QStringLiteral("综合分析"));
    QCOMPARE(item.heading, QStringLiteral("综合岗（综合分析）"));
    QCOMPARE(item.score, QStringLiteral("31.5"));
    QCOMPARE(displayLineFor(QStringLiteral("综合岗"), out, 1, QStringLiteral("言语")).score, QStringLiteral("0"));
    // An outcome that was never filled in also shows "0", so the display is not left blank before
    // the first save.
    QCOMPARE(displayLineFor(QStringLiteral("综合岗"), TallyOutcome{}).score, QStringLiteral("0"));
}

void TestTally::entryMessageTalliesLikeTheGrid() {
    InterviewFixture f({40, 60}, 3);
    const QStringList records = f.candidates(QStringLiteral("甲"), 2);
    // The received candidate has no judge rows yet: they are created.
    f.db->exec(QStringLiteral("delete from 考官打分 where 考生序号=?"), {records[1]});
    // An entry message is turned the other way from the grid: one group for the typed totals and
    // one per item, each with a field per judge. The grid save below holds the same marks with one
    // row per judge.
    EntryMarks entry{f.code, records[1],
                     {{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")},
                      {QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("9")},
                      {QStringLiteral("9"), QStringLiteral("8"), QStringLiteral("0")}}};
    // A received text that is not a number is refused, never stored as 0.
    EntryMarks notANumber = entry;
    notANumber.groups[2][2] = QStringLiteral("x");
    QVERIFY_THROWS_EXCEPTION(DbError, tallyEntryMessage(*f.db, notANumber));
    // The refused message has not created the judge rows either, so checking and creating are all
    // or nothing.
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 考官打分 where 考生序号=?"), {records[1]}).toInt(), 0);
    const QString pair = tallyEntryMessage(*f.db, entry);

    InterviewFixture grid({40, 60}, 3);
    const QString same = grid.candidates(QStringLiteral("甲"), 1).first();
    const TallyOutcome out = grid.save(same, {{QStringLiteral("0"), QStringLiteral("8"), QStringLiteral("9")},
                                              {QStringLiteral("0"), QStringLiteral("7"), QStringLiteral("8")},
                                              {QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("x")}});
    // The grid's "x" counts as 0, just as the message's "0" does, so both routes must reach the
    // same pair: final mark, colon, structure mark.
    QCOMPARE(pair, kelvor::markText(out.finalMark) + QStringLiteral(":") + kelvor::markText(out.structureMark));
    // Item one gives 32, 28, 36, trimmed to 32; item two gives 54 and 48 with the 0 left out, so
    // 51; together 83. The judges' totals are 86, 76 and 36, trimmed to 76.
    QCOMPARE(pair, QStringLiteral("76:83"));
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 考官打分 where 考生序号=?"), {records[1]}).toInt(), 3);
    QCOMPARE(f.result(records[1], QStringLiteral("排名")).toInt(), 1);

    InterviewFixture plain({}, 2);
    const QString p = plain.candidates(QStringLiteral("甲"), 1).first();
    // Without items the message has just the group of totals, and the structure mark is sent as 0
    // and not left empty.
    QCOMPARE(tallyEntryMessage(*plain.db, {plain.code, p, {{QStringLiteral("85"), QStringLiteral("86")}}}),
             QStringLiteral("85.5:0"));
}

void TestTally::entryMessageThatDoesNotFitIsRefused_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("missing structure group") << QStringLiteral("groups");
    QTest::newRow("a field short") << QStringLiteral("fields");
    QTest::newRow("unknown candidate") << QStringLiteral("candidate");
    QTest::newRow("unknown interview") << QStringLiteral("interview");
}

void TestTally::entryMessageThatDoesNotFitIsRefused() {
    QFETCH(QString, what);
    InterviewFixture f({50, 50}, 2);
    const QString record = f.candidates(QStringLiteral("甲"), 1).first();
    EntryMarks entry{f.code, record,
                     {{QStringLiteral("0"), QStringLiteral("0")},
                      {QStringLiteral("8"), QStringLiteral("7")},
                      {QStringLiteral("9"), QStringLiteral("8")}}};
    // Two items need three groups, the totals and one for each item; this leaves two.
    if (what == QStringLiteral("groups")) entry.groups.removeLast();
    // The last item now has one field for two judges, so it is no longer clear whose mark is
    // absent.
    if (what == QStringLiteral("fields")) entry.groups[2].removeLast();
    if (what == QStringLiteral("candidate")) entry.recordNumber = QStringLiteral("209912319999");
    if (what == QStringLiteral("interview")) entry.interviewCode = QStringLiteral("20000101000000");
    const QStringList before = snapshot(*f.db);
    try {
        tallyEntryMessage(*f.db, entry);
        QFAIL("accepted");
    } catch (const DbError& e) {
        QCOMPARE(e.kind(), DbError::Kind::Refused);
    }
    QCOMPARE(snapshot(*f.db), before);
}


void TestTally::readingMarks_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("number");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << QStringLiteral("85.5") << true << 85.5;
    QTest::newRow("full-width digits") << QStringLiteral("８５") << true << 85.0;
    QTest::newRow("full-width point") << QStringLiteral("８５．５") << true << 85.5;
    // The ideographic full stop is accepted as a decimal point, as the full-width point is.
    QTest::newRow("ideographic full stop") << QStringLiteral("85。5") << true << 85.5;
    // The sign is read as well; whether -5 is an allowed mark is left to checkMarks, which reports
    // it as out of range.
    QTest::newRow("full-width minus") << QStringLiteral("－５") << true << -5.0;
    QTest::newRow("ideographic blanks") << QStringLiteral("\u300085\u3000") << true << 85.0;
    QTest::newRow("rounded as read") << QStringLiteral("86.126") << true << 86.13;
    // A comma is refused and not guessed at: 85,5 read as 85 or 855 would store a wrong mark
    // silently.
    QTest::newRow("comma is not a point") << QStringLiteral("85,5") << false << 0.0;
    QTest::newRow("text") << QStringLiteral("abc") << false << 0.0;
    // QString's own conversion accepts "inf", so readMark has to turn it down itself.
    QTest::newRow("infinite") << QStringLiteral("inf") << false << 0.0;
    QTest::newRow("blank") << QStringLiteral("  ") << false << 0.0;
}

void TestTally::readingMarks() {
    QFETCH(QString, typed);
    QFETCH(bool, number);
    QFETCH(double, value);
    bool ok = false;
    // Whenever ok is false the value is 0, so a caller that ignores ok gets a mark that counts as
    // none.
    QCOMPARE(readMark(typed, &ok), value);
    QCOMPARE(ok, number);
}

void TestTally::checkingMarks_data() {
    QTest::addColumn<QVector<QStringList>>("marks");
    QTest::addColumn<QString>("outOfRange");
    QTest::addColumn<QString>("notNumbers");
    QTest::addColumn<QString>("smallerScale");
    auto rows = [](std::initializer_list<QStringList> r) { return QVector<QStringList>(r); };
    QTest::newRow("clean ten-point") << rows({{QString(), QStringLiteral("8.5"), QStringLiteral("9")}}) << QString()
                                     << QString() << QString();
    QTest::newRow("855 for 85.5") << rows({{QStringLiteral("855")}, {QStringLiteral("85")}}) << QStringLiteral("0,0")
                                  << QString() << QString();
    // The allowed range ends at 0 and 100. Even 1e308, close to the largest double, must come out
    // as out of range and not as something that is no number.
    QTest::newRow("105, -5, 1e5, 1e308")
        << rows({{QStringLiteral("105")}, {QStringLiteral("-5")}, {QStringLiteral("1e5")}, {QStringLiteral("1e308")}})
        << QStringLiteral("0,0 0,1 0,2 0,3") << QString() << QString();
    // Range is judged after rounding to hundredths, so 100.004 passes as 100.
    QTest::newRow("100.004 rounds to 100") << rows({{QStringLiteral("100.004")}}) << QString() << QString() << QString();
    // A blank cell is not reported, although readMark does not accept it as a number: an empty
    // cell is simply not filled in yet.
    QTest::newRow("text and blank") << rows({{QStringLiteral("八十")}, {QString()}}) << QString() << QStringLiteral("0,0")
                                    << QString();
    // The 85 makes the whole grid hundred-point, so 8.5 and 9 are reported as being on the smaller
    // scale. The 0 is not, since it counts as no mark on either scale. Range and number checks
    // find nothing wrong here.
    QTest::newRow("one 85 among ten-point marks")
        << rows({{QString(), QStringLiteral("8.5"), QStringLiteral("85")}, {QString(), QStringLiteral("9"), QStringLiteral("0")}})
        << QString() << QString() << QStringLiteral("1,0 1,1");
}

void TestTally::checkingMarks() {
    QFETCH(QVector<QStringList>, marks);
    QFETCH(QString, outOfRange);
    QFETCH(QString, notNumbers);
    QFETCH(QString, smallerScale);
    const MarkCheck check = checkMarks(marks, 2);
    auto cells = [](const QVector<QPoint>& points) {
        QStringList out;
        // Cells are written as column,row in the order checkMarks reports them, so the expected
        // texts fix that order too.
        for (const QPoint& p : points) out << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
        return out.join(QLatin1Char(' '));
    };
    QCOMPARE(cells(check.outOfRange), outOfRange);
    QCOMPARE(cells(check.notNumbers), notNumbers);
    QCOMPARE(cells(check.smallerScale), smallerScale);
}

// What is stored reproduces what is computed: the printed marks add up.
void TestTally::roundedMarksAddUp() {
    InterviewFixture f({}, 3);
    const QString r = f.candidates(QStringLiteral("甲"), 1).first();
    // Each typed total is rounded before it enters the mean, so anyone adding up the printed marks
    // gets the printed result.
    f.saveTotals(r, {QStringLiteral("86.126"), QStringLiteral("80"), QStringLiteral("85.444")});
    QCOMPARE(kelvor::test::joinedValues(*f.db, QStringLiteral("select 面试总分 from 考官打分 where 考生序号=? order by 自动编号"), {r}),
             QStringLiteral("86.13 80 85.44"));
    QCOMPARE(f.result(r, QStringLiteral("最后得分")).toDouble(), 85.44);  // the middle of 86.13, 80, 85.44
}

void TestTally::roundingAgreesWithTheMarkText_data() {
    // Each row makes values of one family; every value must round exactly as its "%.2f" text reads back.
    QTest::addColumn<int>("family");
    QTest::newRow("exact halves of a hundredth (k/8, k/200)") << 0;
    QTest::newRow("typed hundredths and thousandths") << 1;
    QTest::newRow("trimmed means of marks (sum / n)") << 2;
    QTest::newRow("random values, both signs, tiny and huge") << 3;
}

void TestTally::roundingAgreesWithTheMarkText() {
    QFETCH(int, family);
    QVector<double> values;
    QRandomGenerator random(family + 11);
    switch (family) {
    case 0:
        // k / 8 is exact in binary, so a value such as 0.125 lies precisely between two
        // hundredths. A multiple of k / 200 such as 0.005 mostly only comes close to the middle
        // and has to round to the side it really lies on.
        for (int k = -800; k <= 80000; ++k) values << k / 8.0 << k / 200.0;
        break;
    case 1:
        // Dividing by 100 and multiplying by 0.01 can differ in the last bit, so both ways of
        // arriving at the same decimal are tried.
        for (int k = 0; k <= 100000; ++k) values << k / 100.0 << k / 1000.0 << k * 0.01 << k * 0.001;
        break;
    case 2:
        for (int i = 0; i < 200000; ++i) {
            double sum = 0.0;
            const int n = 1 + int(random.bounded(12));
            for (int j = 0; j < n; ++j) sum += int(random.bounded(10001)) / 100.0;
            // Besides the mean, the sum is weighted in two ways, by a factor and by a percentage,
            // since results of such arithmetic carry tiny remainders.
            values << sum / n << sum * 0.35 << sum * 20 / 100.0;
        }
        break;
    default:
        for (int i = 0; i < 200000; ++i) values << (random.generateDouble() - 0.3) * 300.0;
        // Values where a shortcut goes wrong. 2.675 is stored slightly below its decimal value, so
        // its exact text gives 2.67, while 2.675 * 100 comes out as 267.5 and would round up to
        // 2.68. The others probe signed zero, magnitudes where hundredths no longer fit into a
        // double, and values that are not finite.
        values << 0.0 << -0.0 << 1e-300 << -1e-9 << 0.005 << -0.005 << 0.015 << 2.675 << 1e12 + 0.125 << 1e13
               << 1e200 << -1e300 << std::numeric_limits<double>::infinity() << std::numeric_limits<double>::quiet_NaN();
        break;
    }
    for (double v : values) {
        const double fast = roundMark(v), text = roundMarkAsText(v);
        // NaN is unequal to everything, itself included, so it needs a check of its own before the
        // comparison.
        if (std::isnan(text)) {
            QVERIFY(std::isnan(fast));
            continue;
        }
        // An exact comparison, because QCOMPARE allows doubles a small tolerance. The sign is
        // compared separately since 0.0 == -0.0 is true. The message prints 17 digits, enough to
        // tell any two doubles apart.
        if (fast != text || std::signbit(fast) != std::signbit(text))
            QFAIL(qPrintable(QStringLiteral("%1: %2 against %3").arg(v, 0, 'g', 17).arg(fast, 0, 'g', 17).arg(text, 0, 'g', 17)));
    }
}

namespace {

// Returns an empty array if the file cannot be opened.
QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Time and source are fixed, so journal rows of these tests differ only in the operation and the
// marks.
ChangeSource here(const QString& operation) {
    return {QStringLiteral("2026-12-12 09:30:00"), QStringLiteral("本机"), operation};
}

}  // namespace

void TestTally::repeatedSaveWritesNothing() {
    InterviewFixture f({40, 60}, 3);
    const QString r = f.candidates(QStringLiteral("甲"), 2).first();
    // 8.125 is rounded to 8.13 when stored. Sending 8.13 afterwards is the same mark only because
    // the comparison is made with the rounded value.
    TallyRequest rq = f.request(r, QVector<QStringList>(3, {QString(), QStringLiteral("8.125"), QStringLiteral("9")}));
    rq.change = here(QStringLiteral("保存"));
    QVERIFY(tallyCandidate(*f.db, rq).changed);
    const QByteArray before = fileHash(f.path());
    // Saved again as the grid then shows it (the stored, rounded marks): nothing changes, not one byte.
    rq.marks = QVector<QStringList>(3, {QString(), QStringLiteral("8.13"), QStringLiteral("9")});
    QVERIFY(!tallyCandidate(*f.db, rq).changed);
    QCOMPARE(fileHash(f.path()), before);
    // The repeated save must not have added a journal row either: an entry without a change would
    // only bury the real ones.
    QCOMPARE(candidateHistory(*f.db, f.code, r).size(), 1);
}

namespace {

// The snapshot as its definition states it: each row a JSON object of its
// columns (the ids of item rows and the candidate's own keys left out).
QJsonArray referenceRows(Database& db, const QString& table, const QString& order, const QString& record,
                         bool keepRowId) {
    // Selecting all columns means a column added to the table enters the reference by itself, and
    // the comparison fails until candidateSnapshot writes it too.
    Statement rows = db.prepare(QStringLiteral("select * from %1 where 考生序号=? order by %2").arg(table, order));
    rows.bind({record});
    QJsonArray out;
    while (rows.next()) {
        QJsonObject row;
        for (int c = 0; c < rows.columnCount(); ++c) {
            const QString name = rows.columnName(c);
            // The subject a row is ranked in is the database's own, not part of a snapshot.
            if (name == QStringLiteral("面试代号") || name == QStringLiteral("考生序号") ||
                name == QString::fromUtf16(kRankSubjectColumn) || (!keepRowId && c == 0))
                continue;
            // QJsonObject keeps its keys sorted, so the columns appear in key order and not in
            // table order. candidateSnapshot has to produce that same order to match character by
            // character.
            row.insert(name, QJsonValue::fromVariant(rows.value(c)));
        }
        out.append(row);
    }
    return out;
}

}  // namespace

void TestTally::snapshotIsTheJsonOfTheRows() {
    // Fractions, a blank mark in the third judge's row and a written mark of 88.5 give the rows a
    // mix of number forms.
    InterviewFixture f({40, 35, 25}, 5);
    const QString r = f.candidates(QStringLiteral("甲"), 2, {88.5, 0}).first();
    QVector<QStringList> marks;
    for (int j = 0; j < 5; ++j)
        marks << QStringList{QString(), QString::number(30 + j * 7.125), j == 2 ? QString() : QStringLiteral("9.5"),
                             QString::number(61 + j / 3.0)};
    f.save(r, marks);
    // A text where a number belongs (a file edited outside Kelvor) is kept
    // as text; a server refuses such a value in the first place.
    if (!f.onServer())
        f.db->exec(QStringLiteral("update 考生得分 set 最高分=? where 考生序号=?"), {QStringLiteral("引号\"与\\反斜杠\t\x01\x1f\n末"), r});
    // Numbers whose JSON text is easy to get wrong, in columns of the second candidate.
    const QString other = f.db->scalar(QStringLiteral("select 自动编号 from 评委考生 where 类别='考生' and 自动编号<>?"), {r}).toString();
    // The literals cover exponents in both directions, negative zero, a fraction needing 17
    // digits, an integer beyond 2^53 that a double cannot hold exactly, the largest and the
    // smallest positive double, and infinity, for which JSON has no number. SQLite reads 9e999 as
    // infinity because it overflows.
    f.db->exec(QStringLiteral("insert into 考生得分 (面试代号, 考生序号, 笔试得分, 最后得分, 最高分, 最低分, 排名, 总成绩, 结构得分, "
                              "结构总成绩, 总排名) values (?, ?, 1e21, 1e-7, -0.0, 0.30000000000000004, 123456789012345678, "
                              "1.7976931348623157e308, 5e-324, %1, -2)")
                   .arg(f.onServer() ? QStringLiteral("'Infinity'") : QStringLiteral("9e999")),
               {f.code, other});
    QJsonObject reference;
    reference.insert(QStringLiteral("考官打分"), referenceRows(*f.db, QStringLiteral("考官打分"), QStringLiteral("评委序号, 自动编号"), r, true));
    reference.insert(QStringLiteral("结构得分"), referenceRows(*f.db, QStringLiteral("结构得分"), QStringLiteral("自动编号"), r, false));
    reference.insert(QStringLiteral("考生得分"), referenceRows(*f.db, QStringLiteral("考生得分"), QStringLiteral("编号"), r, true));
    // Compared as text and not as parsed JSON, so spacing, key order and the spelling of numbers
    // all count.
    QCOMPARE(candidateSnapshot(*f.db, f.code, r), QString::fromUtf8(QJsonDocument(reference).toJson(QJsonDocument::Compact)));
    QJsonObject numbers;
    numbers.insert(QStringLiteral("考官打分"), referenceRows(*f.db, QStringLiteral("考官打分"), QStringLiteral("评委序号, 自动编号"), other, true));
    numbers.insert(QStringLiteral("结构得分"), referenceRows(*f.db, QStringLiteral("结构得分"), QStringLiteral("自动编号"), other, false));
    numbers.insert(QStringLiteral("考生得分"), referenceRows(*f.db, QStringLiteral("考生得分"), QStringLiteral("编号"), other, true));
    QCOMPARE(candidateSnapshot(*f.db, f.code, other), QString::fromUtf8(QJsonDocument(numbers).toJson(QJsonDocument::Compact)));
}

void TestTally::journalChainsEveryChange() {
    InterviewFixture f({}, 3);
    const QStringList r = f.candidates(QStringLiteral("甲"), 2);
    for (const QString& marks : {QStringLiteral("80"), QStringLiteral("90")}) {
        TallyRequest rq = f.request(r[0], QVector<QStringList>(3, {marks}));
        rq.change = here(QStringLiteral("保存"));
        tallyCandidate(*f.db, rq);
    }
    const QVector<JournalRow> history = candidateHistory(*f.db, f.code, r[0]);
    QCOMPARE(history.size(), 2);
    // Each row stores the hash of the row before it, which is what makes a later change to an
    // earlier row detectable.
    QCOMPARE(history[1].previousHash, history[0].hash);
    QCOMPARE(history[1].number, 1);
    // The second row holds both states in full: before it is what the first save left, after it
    // what the second one stored.
    QVERIFY(snapshotText(journalledBefore(history[1])).contains(QStringLiteral("\"最后得分\":80")));
    QVERIFY(snapshotText(journalledAfter(history[1])).contains(QStringLiteral("\"最后得分\":90")));
    QCOMPARE(firstBrokenJournalRow(*f.db), std::nullopt);

    // A row changed outside Kelvor (the sqlcipher tool; psql on a server)
    // breaks the chain there: here the second save's state is put back to the first's.
    const QString tamper =
        QStringLiteral("update 修改记录 set 修改后=(select 修改后 from 修改记录 where 序号=1) where 序号=2;");
    // Our own connection is closed first, so that the change really comes from outside and the
    // later check reads it afresh.
    f.db.reset();
    if (f.onServer()) {
        // The trigger that refuses updates of the journal has to be out of the way, here as in the
        // file case below, or the change would never reach the row.
        f.reopen()->exec(QStringLiteral("alter table 修改记录 disable trigger 修改记录_不改"));
        f.reopen()->exec(tamper);
    } else {
        QProcess tool;
        tool.start(QStringLiteral("sqlcipher"), {f.path()});
        QVERIFY2(tool.waitForStarted(), "the sqlcipher tool is installed by scripts/install-deps");
        // The key has to be given before anything else touches the encrypted file, and the page
        // size has to be set before the first read.
        tool.write(QStringLiteral("pragma key='%1';\npragma cipher_page_size=4096;\ndrop trigger 修改记录_不改;\n%2\n")
                       .arg(test::kTestKey, tamper)
                       .toUtf8());
        // Ends the tool's input, which makes it quit after the last statement; otherwise the wait
        // below would run into its limit.
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(10000));
    }
    f.db = f.reopen();
    // Row 2 no longer matches its own hash, while row 1 is untouched, so the first broken row is
    // 2.
    QCOMPARE(firstBrokenJournalRow(*f.db), std::optional<qint64>(2));
}

void TestTally::undoRestoresMarksAndRanks() {
    InterviewFixture f({40, 60}, 3);
    const QStringList r = f.candidates(QStringLiteral("甲"), 3);
    auto save = [&](int who, const QString& a, const QString& b) {
        TallyRequest rq = f.request(r[who], QVector<QStringList>(3, {QString(), a, b}));
        rq.change = here(QStringLiteral("保存"));
        tallyCandidate(*f.db, rq);
    };
    // The totals are 32 + 54 = 86, 28 + 48 = 76 and 36 + 36 = 72, so the ranks start as 1, 2, 3.
    save(0, QStringLiteral("8"), QStringLiteral("9"));
    save(1, QStringLiteral("7"), QStringLiteral("8"));
    save(2, QStringLiteral("9"), QStringLiteral("6"));
    const QStringList before = snapshot(*f.db);
    // Ten on both items gives 100, which also pushes the first candidate down to second. The undo
    // therefore has to restore ranks of candidates whose marks it does not touch.
    save(1, QStringLiteral("10"), QStringLiteral("10"));  // now first
    QCOMPARE(f.result(r[1], QStringLiteral("排名")).toInt(), 1);
    undoLastChange(*f.db, f.code, r[1], here(QStringLiteral("撤消")));
    // Judge rows, results and every rank as before (item rows get new ids); only the journal grew.
    auto kept = [](QStringList rows) {
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [](const QString& row) {
                                      // These three tables rightly differ after an undo: the
                                      // journal has new rows, SQLite's counters for automatic ids
                                      // have moved on, and the item rows carry new ids. The item
                                      // values are checked separately below.
                                      return row.startsWith(QStringLiteral("修改记录|")) ||
                                             row.startsWith(QStringLiteral("sqlite_sequence|")) ||
                                             row.startsWith(QStringLiteral("结构得分|"));
                                  }),
                   rows.end());
        return rows;
    };
    QCOMPARE(kept(snapshot(*f.db)), kept(before));
    QCOMPARE(kelvor::test::joinedValues(*f.db, QStringLiteral("select 最后得分 from 结构得分 where 考生序号=? order by 自动编号"), {r[1]}),
             QStringLiteral("28 48"));
    // An undo does not remove the change it reverses; it is appended as a change of its own, so
    // the chain stays unbroken.
    QCOMPARE(candidateHistory(*f.db, f.code, r[1]).last().change.operation, QStringLiteral("撤消"));
    QCOMPARE(firstBrokenJournalRow(*f.db), std::nullopt);
}

void TestTally::journalIsAppendOnly() {
    InterviewFixture f({}, 3);
    const QString r = f.candidates(QStringLiteral("甲"), 1).first();
    TallyRequest rq = f.request(r, QVector<QStringList>(3, {QStringLiteral("80")}));
    rq.change = here(QStringLiteral("保存"));
    tallyCandidate(*f.db, rq);
    // Both ways of altering past entries are tried, changing and deleting; the text of the error
    // shows that the journal's own rule stopped them and not some other fault.
    for (const QString& sql : {QStringLiteral("update 修改记录 set 来源='别处'"), QStringLiteral("delete from 修改记录")}) {
        try {
            f.db->exec(sql);
            QFAIL("the journal was changed");
        } catch (const DbError& e) {
            QVERIFY(e.message().contains(QStringLiteral("修改记录只能增加")));
        }
    }
    // A candidate without any journalled change has nothing to undo, which is an error and not a
    // silent success.
    QVERIFY_THROWS_EXCEPTION(DbError, undoLastChange(*f.db, f.code, QStringLiteral("nobody"), here(QStringLiteral("撤消"))));
}

// The guiless main starts a QCoreApplication, so the tests run without a display. The moc file is
// included after it because a class with Q_OBJECT declared in a .cpp file needs its generated code
// in the same file.
QTEST_GUILESS_MAIN(TestTally)
#include "tst_tally.moc"
