#include "scoring/PanelReliability.h"
#include "support/InterviewFixture.h"

#include <QTest>
#include <cmath>
#include <random>

using namespace kelvor;

Q_DECLARE_METATYPE(QVector<QVector<double>>)

class TestPanelReliability : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchesTheReference_data();
    void matchesTheReference();
    void bandsAndEdges();
    void noticeIsRareOnGoodPanelsAndFindsPoorOnes_data();
    void noticeIsRareOnGoodPanelsAndFindsPoorOnes();
    void subjectPanelFromStoredTotals();
};

// The expected figures were computed once with R 4.2.2: psych 2.2.9's
// ICC(x, lmer = FALSE) (rows ICC2 and ICC2k, alpha 0.05) and, for W, the
// rank sums of each judge's rank() with the tie correction, its chi-square
// m(n − 1)W equal to stats::friedman.test(t(x))'s statistic and its
// pchisq(…, n − 1, lower.tail = FALSE). R does not run in CI.
void TestPanelReliability::matchesTheReference_data() {
    QTest::addColumn<QVector<QVector<double>>>("marks");
    QTest::addColumn<QVector<double>>("expected");  // ICC2, lower, upper, ICC2k, lower, upper, W, chi², p
    QTest::newRow("Shrout and Fleiss (1979), 6 targets × 4 judges")
        << QVector<QVector<double>>{{9, 2, 5, 8}, {6, 1, 3, 2}, {8, 4, 6, 8}, {7, 1, 2, 6}, {10, 5, 6, 9}, {6, 2, 4, 7}}
        << QVector<double>{0.289763779528, 0.0187865133747, 0.761084369649, 0.620050547599, 0.0711368153025,
                           0.927232040168, 0.88703703703704, 17.74074074074074, 0.00328950924368};
    QTest::newRow("an interview panel, 10 candidates × 5 judges, ties")
        << QVector<QVector<double>>{{85.5, 84, 86, 83.5, 85},   {78, 80, 79.5, 77, 81},     {90, 91.5, 89, 92, 90.5},
                                    {72, 70, 74, 71.5, 73},     {88, 86.5, 87, 89, 85},     {80, 80, 81, 79, 82.5},
                                    {76.5, 78, 75, 77.5, 74},   {93, 92, 94.5, 91, 93.5},   {69, 71, 70, 68.5, 72},
                                    {84, 83, 85.5, 86, 82}}
        << QVector<double>{0.964298762983, 0.915306720162, 0.989631797331, 0.992649824305, 0.981830260143,
                           0.997909015667, 0.976184690158, 43.9283110571, 1.45501779103e-06};
}

void TestPanelReliability::matchesTheReference() {
    QFETCH(QVector<QVector<double>>, marks);
    QFETCH(QVector<double>, expected);
    const std::optional<PanelReliability> r = panelReliability(marks);
    QVERIFY(r);
    const double got[] = {r->single.value,  r->single.lower,  r->single.upper, r->average.value, r->average.lower,
                          r->average.upper, r->kendallW,      r->chiSquare,    r->pValue};
    for (int i = 0; i < 9; ++i)
        QVERIFY2(std::abs(got[i] - expected[i]) < 1e-6 * std::max(1.0, std::abs(expected[i])),
                 qPrintable(QStringLiteral("figure %1: %2, expected %3").arg(i).arg(got[i], 0, 'g', 12).arg(expected[i], 0, 'g', 12)));
    QCOMPARE(r->degreesOfFreedom, int(marks.size()) - 1);
}

void TestPanelReliability::bandsAndEdges() {
    QCOMPARE(iccBand(0.49), QStringLiteral("差"));
    QCOMPARE(iccBand(0.5), QStringLiteral("中等"));
    QCOMPARE(iccBand(0.8), QStringLiteral("良好"));
    QCOMPARE(iccBand(0.95), QStringLiteral("优秀"));
    QVERIFY(!panelReliability({{1, 2}, {3, 4}}));           // two candidates
    QVERIFY(!panelReliability({{1}, {3}, {4}}));            // one judge
    QVERIFY(!panelReliability({{1, 2}, {3, 4}, {5}}));      // a judge missing
    const std::optional<PanelReliability> same = panelReliability({{80, 80}, {85, 85}, {90, 90}});
    QVERIFY(same && same->iccDefined && same->single.value == 1 && !same->flagged());
    // Everyone gave everyone 80: nothing to measure, and never "perfectly reliable".
    const std::optional<PanelReliability> flat = panelReliability(QVector<QVector<double>>(4, QVector<double>(7, 80)));
    QVERIFY(flat && !flat->iccDefined && !flat->kendallDefined && !flat->flagged());
    // A poor panel whose degrees of freedom come near 0: finite bounds, never NaN.
    const std::optional<PanelReliability> poor =
        panelReliability({{77.34, 78.69, 76, 79.23, 83.51, 79.36, 76.88}, {81.84, 79.13, 77.3, 76.47, 80.59, 78.29, 78.4},
                          {79.55, 76.79, 78.28, 76.29, 79.37, 80.68, 80.08}});
    QVERIFY(poor);
    for (double v : {poor->single.value, poor->single.lower, poor->single.upper, poor->average.lower, poor->average.upper})
        QVERIFY2(std::isfinite(v), qPrintable(QString::number(v)));
}

// The doubtful-panel rule, over 1,000 simulated panels of seven judges each
// (candidate, judge and error effects drawn at random, seed fixed): it stays
// rare on good panels and finds poor ones by the tenth candidate.
void TestPanelReliability::noticeIsRareOnGoodPanelsAndFindsPoorOnes_data() {
    QTest::addColumn<double>("trueIcc");
    QTest::addColumn<int>("within");       // candidates
    QTest::addColumn<double>("atMost");    // share of panels pointed out
    QTest::addColumn<double>("atLeast");
    QTest::newRow("good panels (0.8), by the 30th candidate") << 0.8 << 30 << 0.05 << 0.0;
    QTest::newRow("poor panels (0.3), by the 10th candidate") << 0.3 << 10 << 1.0 << 0.90;
}

void TestPanelReliability::noticeIsRareOnGoodPanelsAndFindsPoorOnes() {
    QFETCH(double, trueIcc);
    QFETCH(int, within);
    QFETCH(double, atMost);
    QFETCH(double, atLeast);
    constexpr int kPanels = 1000, kJudges = 7;
    std::mt19937_64 random(20261214);
    std::normal_distribution<double> candidate(0, std::sqrt(trueIcc)), judge(0, std::sqrt(0.1 * (1 - trueIcc))),
        error(0, std::sqrt(0.9 * (1 - trueIcc)));
    int pointedOut = 0;
    for (int p = 0; p < kPanels; ++p) {
        QVector<double> judgeEffect(kJudges);
        for (double& e : judgeEffect) e = judge(random);
        QVector<QVector<double>> marks;
        for (int n = 1; n <= within; ++n) {
            const double c = candidate(random);
            QVector<double> row;
            for (int j = 0; j < kJudges; ++j) row << 80 + 5 * (c + judgeEffect[j] + error(random));
            marks << row;
            const std::optional<PanelReliability> r = panelReliability(marks);
            if (r && r->flagged()) {
                ++pointedOut;
                break;
            }
        }
    }
    const double share = double(pointedOut) / kPanels;
    qInfo("%.1f %% of panels of true ICC %.1f pointed out within %d candidates", share * 100, trueIcc, within);
    QVERIFY(share <= atMost && share >= atLeast);
}

void TestPanelReliability::subjectPanelFromStoredTotals() {
    test::InterviewFixture f({}, 4);
    const QStringList a = f.candidates(QStringLiteral("甲"), 8);
    const QStringList b = f.candidates(QStringLiteral("乙"), 1);
    const QVector<QVector<int>> marks{{9, 2, 5, 8}, {6, 1, 3, 2}, {8, 4, 6, 8}, {7, 1, 2, 6}, {10, 5, 6, 9}, {6, 2, 4, 7}};
    QVector<QStringList> totals;
    for (const QVector<int>& row : marks) {
        QStringList texts;
        for (int m : row) texts << QString::number(m);
        totals << texts;
    }
    QVERIFY(!subjectReliability(*f.db, f.code, QStringLiteral("甲")));  // nobody saved yet
    for (int i = 0; i < totals.size(); ++i) f.saveTotals(a[i], totals[i]);
    f.saveTotals(a[6], {QStringLiteral("9"), QStringLiteral("9"), QString(), QStringLiteral("1")});  // a judge missing: left out
    f.saveTotals(b[0], {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("9")});  // another subject
    const std::optional<PanelReliability> panel = subjectReliability(*f.db, f.code, QStringLiteral("甲"));
    QVERIFY(panel);
    QCOMPARE(panel->candidates, 6);
    QVERIFY(std::abs(panel->single.value - 0.289763779528) < 1e-6);
    QVERIFY(!panel->flagged());  // six candidates: too few for the notice

    // The subject split over two rooms: each room's panel on its own people.
    for (int i = 0; i < 3; ++i) f.db->exec(QStringLiteral("update 评委考生 set 考场='第1考场' where 自动编号=?"), {a[i]});
    for (int i = 3; i < a.size(); ++i) f.db->exec(QStringLiteral("update 评委考生 set 考场='第2考场' where 自动编号=?"), {a[i]});
    QCOMPARE(subjectRooms(*f.db, f.code, QStringLiteral("甲")), (QStringList{QStringLiteral("第1考场"), QStringLiteral("第2考场")}));
    QCOMPARE(subjectReliability(*f.db, f.code, QStringLiteral("甲"), QStringLiteral("第1考场"))->candidates, 3);
    QCOMPARE(subjectReliability(*f.db, f.code, QStringLiteral("甲"), QStringLiteral("第2考场"))->candidates, 3);
    QVERIFY(!subjectReliability(*f.db, f.code, QStringLiteral("甲"), QString()));  // nobody without a room
}

QTEST_GUILESS_MAIN(TestPanelReliability)
#include "tst_panel_reliability.moc"
