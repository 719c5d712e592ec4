// Judge consistency against figures computed by hand.
#include "scoring/JudgeConsistency.h"

#include <QTest>

using namespace kelvor;

namespace {

// A value's place in the list is the judge's index, so a judge without a mark keeps an empty entry
// and does not shift those after. Any negative value means no mark, so a negative mark cannot be
// tested through this helper.
QVector<JudgeMark> marks(std::initializer_list<double> values) {
    QVector<JudgeMark> out;
    for (double v : values) out << (v < 0 ? JudgeMark() : JudgeMark(v));  // -1: the judge gave nothing
    return out;
}

}  // namespace

class TestConsistency : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outlyingMarks_data();
    void outlyingMarks();
    void distancesReadAsMarks();
    void panelReportByHand();
};

void TestConsistency::outlyingMarks_data() {
    QTest::addColumn<QVector<JudgeMark>>("given");
    QTest::addColumn<double>("threshold");
    // Judge indexes from 0, each with its signed distance below: the mark less the mean of the
    // other judges' marks. In the first case 90 stands against (80 + 70 + 60) / 3 = 70, which
    // gives 20, and 60 against 80, which gives -20. The other two are 6.67 away and stay under 10.
    QTest::addColumn<QVector<int>>("flagged");
    QTest::addColumn<QVector<double>>("distances");
    // Others' means: 73.33, 70, 76.67, 80.
    QTest::newRow("two far from the rest") << marks({80, 90, 70, 60}) << 10.0 << QVector<int>{1, 3} << QVector<double>{20, -20};
    // A threshold of 0 turns the check off; it does not flag every mark that differs.
    QTest::newRow("switched off") << marks({80, 90, 70, 60}) << 0.0 << QVector<int>{} << QVector<double>{};
    // Each mark is exactly 10 from the other, and a mark must be further away than the threshold
    // to be flagged.
    QTest::newRow("exactly the threshold") << marks({80, 90}) << 10.0 << QVector<int>{} << QVector<double>{};
    QTest::newRow("two judges") << marks({80, 95}) << 10.0 << QVector<int>{0, 1} << QVector<double>{-15, 15};
    // With no other judge there is no mean to measure against.
    QTest::newRow("one judge") << marks({80}) << 10.0 << QVector<int>{} << QVector<double>{};
    // The silent judge is left out of the means but still counts as a position, so the third judge
    // is reported as 2.
    QTest::newRow("a judge who gave nothing") << marks({80, -1, 95}) << 10.0 << QVector<int>{0, 2} << QVector<double>{-15, 15};
    // 9 against (8 + 6.5) / 2 = 7.25 gives 1.75, 6.5 against 8.5 gives -2, and 8 against 7.75 is
    // only 0.25 away.
    QTest::newRow("ten-point scale") << marks({8, 9, 6.5}) << 1.0 << QVector<int>{1, 2} << QVector<double>{1.75, -2};
    QTest::newRow("ties") << marks({85, 85, 85}) << 1.0 << QVector<int>{} << QVector<double>{};
}

void TestConsistency::outlyingMarks() {
    QFETCH(QVector<JudgeMark>, given);
    QFETCH(double, threshold);
    QFETCH(QVector<int>, flagged);
    QFETCH(QVector<double>, distances);
    // The qualifier is needed because this slot has the same name and would hide the function.
    const QVector<OutlyingMark> found = kelvor::outlyingMarks(given, threshold);
    // QCOMPARE leaves the slot when it fails, so the loop below never reads past the end of the
    // expected lists.
    QCOMPARE(found.size(), flagged.size());
    for (int i = 0; i < found.size(); ++i) {
        QCOMPARE(found[i].judge, flagged[i]);
        QVERIFY(qAbs(found[i].distance - distances[i]) < 1e-9);
    }
    // The distance the scorer reads is rounded like a mark, whatever its sign.
    for (const OutlyingMark& mark : found) QVERIFY(!distanceText(mark.distance).contains(QLatin1Char('-')));
}

void TestConsistency::distancesReadAsMarks() {
    // The sign is dropped, the value rounded to two decimals and zeros at the end left off, so
    // 12.5 is not shown as 12.50.
    QCOMPARE(distanceText(-27.533333333333331), QStringLiteral("27.53"));
    QCOMPARE(distanceText(12.5), QStringLiteral("12.5"));
    QCOMPARE(distanceText(1.0 / 3.0), QStringLiteral("0.33"));
    QCOMPARE(distanceText(40.0), QStringLiteral("40"));
}

// Three candidates, four judges (see the figures worked out below).
//   C1: 80 90 70 60  -> 90 (judge 2) and 60 (judge 4) dropped, panel 75
//   C2: 85 85 -- 70  -> 85 of judge 1 (the first of the tie) and 70 dropped, panel 85
//   C3: 90 80 80 100 -> 100 and 80 of judge 2 (the first of the tie) dropped, panel 85
void TestConsistency::panelReportByHand() {
    const QVector<QVector<JudgeMark>> given{marks({80, 90, 70, 60}), marks({85, 85, -1, 70}), marks({90, 80, 80, 100})};
    // With 90 and 60 dropped, (80 + 70) / 2 = 75 is left.
    QCOMPARE(panelMark(given[0]).value(), 75.0);
    QCOMPARE(panelMark(given[1]).value(), 85.0);
    // No marks at all give no panel mark, which is not the same as a panel mark of 0.
    QVERIFY(!panelMark(marks({-1, -1})).has_value());
    QCOMPARE(panelMark(marks({80, 90})).value(), 85.0);  // with two judges nothing is dropped

    const QVector<JudgeFigures> f = judgeFigures(given);
    QCOMPARE(f.size(), 4);
    struct Expected {
        int candidates;
        double mean, signedDiff, absDiff, sd;
        std::optional<double> r;
        int high, low;
    };
    // Judge 1 gave 80, 85 and 90 against panels of 75, 85 and 85: the differences 5, 0 and 5
    // average 10/3. The deviation is sqrt(50 / 3) = 4.08, dividing by the number of candidates and
    // not by one less. Judge 2's differences of 15, 0 and -5 show why signed and absolute means
    // are kept apart: 10/3 and 20/3.
    const Expected expected[] = {
        {3, 85.0, 10.0 / 3, 10.0 / 3, 4.0824829, 0.8660254, 1, 0},
        {3, 85.0, 10.0 / 3, 20.0 / 3, 4.0824829, -0.8660254, 1, 1},
        {2, 75.0, -5.0, 5.0, 5.0, 1.0, 0, 0},
        {3, 230.0 / 3, -5.0, 15.0, 16.9967317, 0.6933752, 1, 2},
    };
    for (int j = 0; j < 4; ++j) {
        const Expected& e = expected[j];
        QCOMPARE(f[j].candidates, e.candidates);
        QVERIFY2(qAbs(f[j].meanMark - e.mean) < 1e-6, qPrintable(QString::number(j)));
        QVERIFY(qAbs(f[j].meanSignedDifference - e.signedDiff) < 1e-6);
        QVERIFY(qAbs(f[j].meanAbsoluteDifference - e.absDiff) < 1e-6);
        QVERIFY(qAbs(f[j].standardDeviation - e.sd) < 1e-6);
        // Checked before the value is dereferenced. Every expected row has a correlation too, so
        // *e.r is valid.
        QVERIFY(f[j].correlation.has_value());
        QVERIFY2(qAbs(*f[j].correlation - *e.r) < 1e-6, qPrintable(QString::number(*f[j].correlation)));
        QCOMPARE(f[j].droppedHighest, e.high);
        QCOMPARE(f[j].droppedLowest, e.low);
    }
    // A judge who gave nothing, and a judge with one candidate: no correlation.
    const QVector<JudgeFigures> sparse = judgeFigures({marks({80, -1}), marks({-1, 70})});
    // Each of the two judges marked a different candidate, so the empty entry must not count.
    QCOMPARE(sparse[0].candidates, 1);
    QVERIFY(!sparse[0].correlation.has_value());
    // A judge without any mark still has an entry, so that an index into the result remains the
    // judge's index.
    QCOMPARE(judgeFigures({marks({-1, -1})})[1].candidates, 0);
}

// Runs without any application object, which is enough for pure arithmetic.
QTEST_APPLESS_MAIN(TestConsistency)
#include "tst_consistency.moc"
