/*
 * Publishes a subject's tallied results under two PINs and checks that the subject is then locked
 * against change. Most tests start from a fixture day whose candidates are already saved and whose
 * PINs are set, then publish, save again or edit the tables directly with SQL. Refusals come back
 * as text through refusal(), so an empty string means the call went through. The order inside a
 * test matters: a subject has to be tallied before it is published, and the lock and the tampering
 * checks only mean something after a successful publication.
 */
#include "scoring/Journal.h"
#include "scoring/EntryTally.h"
#include "scoring/Publication.h"
#include "store/LoginPassword.h"
#include "scoring/JournalCheck.h"
#include "scoring/Tally.h"
#include "store/Database.h"
#include "support/InterviewFixture.h"
#include "support/Refusal.h"

#include <QTest>

using namespace kelvor;
using test::InterviewFixture;
using test::refusal;

namespace {

// The place given here opens the source text that the consented change is compared with at the end
// of publishedSubjectIsLocked, so changing it breaks that expectation.
ChangeSource here() { return {QStringLiteral("2026-12-12 10:00:00"), QStringLiteral("本机"), QStringLiteral("保存")}; }

// Two subjects of three candidates each, every one saved, and both PINs set.
struct PublishedDay {
    // Each PublishedDay owns its own fixture, so edits made by one test or data row do not reach
    // another.
    InterviewFixture f{{}, 5};
    QStringList a, b;
    PublishedDay() {
        // The third argument supplies the other part of the weighted result. The third candidate
        // gets 90 here and 90 from the judges, so the weighted result is 90 whatever the weights,
        // which the tampering row for 总成绩 relies on.
        a = f.candidates(QStringLiteral("甲"), 3, {70, 80, 90});
        b = f.candidates(QStringLiteral("乙"), 3);
        const QStringList marks{QStringLiteral("80"), QStringLiteral("85.5"), QStringLiteral("90")};
        for (int i = 0; i < 3; ++i) {
            // 甲 takes the marks in rising order, so its candidates rank 3, 2, 1. The sixth entry,
            // 70, does not move the final mark: the first candidate still ends at 80. It is part
            // of what is stored, though, so a save meant to change nothing has to repeat it.
            save(a[i], QStringList(5, marks[i]) << QStringLiteral("70"));
            // 乙 takes the same marks in reverse, so both subjects hold an 80, an 85.5 and a 90.
            // SQL that selects by mark alone would therefore hit both.
            save(b[i], QStringList(5, marks[2 - i]));
        }
        setPublicationPin(*f.db, kChiefExaminer, QStringLiteral("王主考"), QStringLiteral("1357"));
        setPublicationPin(*f.db, kSupervisor, QStringLiteral("李监督"), QStringLiteral("2468"));
    }
    // Turns each total into a row holding that single mark, then tallies the candidate. Without a
    // consent this is an ordinary save, which a published subject refuses if it would change
    // anything; callers expecting that wrap the call in refusal().
    TallyOutcome save(const QString& record, const QStringList& totals,
                      std::optional<PublishedChangeConsent> consent = std::nullopt) {
        QVector<QStringList> marks;
        for (const QString& t : totals) marks.push_back({t});
        TallyRequest rq = f.request(record, marks);
        rq.change = here();
        rq.publishedChange = std::move(consent);
        return tallyCandidate(*f.db, rq);
    }
    // Returns the refusal's text, or an empty string once the subject is published. The
    // publication time is fixed because later checks compare it literally.
    QString publish(const QString& subject, const QString& chief = QStringLiteral("1357"),
                    const QString& supervisor = QStringLiteral("2468")) {
        return refusal([&] { publishSubject(*f.db, f.code, subject, chief, supervisor, QStringLiteral("2026-12-12 12:00:00")); });
    }
};

}  // namespace

class TestPublication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pinsAreKeptAndChecked();
    void publishingNeedsBothPinsAndAgreement_data();
    void publishingNeedsBothPinsAndAgreement();
    void publishedSubjectIsLocked();
    void tablesEditedOutsideKelvorNeitherUnlockNorHide();
};

// Runs as one sequence on a single database, each step relying on the PIN left by the one before.
// The last malformed PIN consists of full-width digits, which QChar::isDigit would accept, so the
// rule has to be about ASCII digits.
void TestPublication::pinsAreKeptAndChecked() {
    InterviewFixture f({}, 3);
    QCOMPARE(publicationSignerName(*f.db, kChiefExaminer), QString());
    // 4 to 8 digits, nothing else: four blanks, letters, nine digits are refused.
    for (const QString& bad : {QStringLiteral("123"), QStringLiteral("    "), QStringLiteral("12 4"), QStringLiteral("abcd"),
                               QStringLiteral("123456789"), QStringLiteral("１２３４")})
        QCOMPARE(refusal([&] { setPublicationPin(*f.db, kChiefExaminer, QStringLiteral("王"), bad); }),
                 QStringLiteral("PIN要4到8位数字，不能有空格或其他字符。"));
    // No old PIN is passed, so this succeeds only if none of the refused attempts above stored
    // one. The blanks around the name are dropped, as the next check shows.
    setPublicationPin(*f.db, kChiefExaminer, QStringLiteral(" 王主考 "), QStringLiteral("1357"));
    QCOMPARE(publicationSignerName(*f.db, kChiefExaminer), QStringLiteral("王主考"));
    // Only the holder of the PIN changes it; the two PINs differ.
    QCOMPARE(refusal([&] { setPublicationPin(*f.db, kChiefExaminer, QStringLiteral("张"), QStringLiteral("9999")); }),
             QStringLiteral("主考官原来的PIN不正确，不能修改。"));
    // The refused change above left the chief's PIN as it was, which is why this one still
    // collides with it.
    QCOMPARE(refusal([&] { setPublicationPin(*f.db, kSupervisor, QStringLiteral("李"), QStringLiteral("1357")); }),
             QStringLiteral("主考官和监督员的PIN不能相同。"));
    // The last argument is the current PIN; with it, both the name and the PIN are replaced.
    setPublicationPin(*f.db, kChiefExaminer, QStringLiteral("张主考"), QStringLiteral("9999"), QStringLiteral("1357"));
    QCOMPARE(publicationSignerName(*f.db, kChiefExaminer), QStringLiteral("张主考"));
    // Kept as salted hashes only.
    QCOMPARE(f.db->scalar(QStringLiteral("select count(*) from 发布人 where 散列 like '%9999%'")).toInt(), 0);
}

// Each row gives the two PINs, an optional SQL edit made before publishing, and the expected start
// of the refusal, empty where publishing should succeed. An edit must already contain a where
// clause, because the test appends a further condition with "and".
void TestPublication::publishingNeedsBothPinsAndAgreement_data() {
    QTest::addColumn<QString>("chiefPin");
    QTest::addColumn<QString>("supervisorPin");
    QTest::addColumn<QString>("tamper");
    QTest::addColumn<QString>("refused");
    QTest::newRow("both PINs, results as tallied") << QStringLiteral("1357") << QStringLiteral("2468") << QString() << QString();
    QTest::newRow("wrong chief's PIN") << QStringLiteral("1358") << QStringLiteral("2468") << QString()
                                       << QStringLiteral("主考官的PIN不正确。");
    // Enters the chief's valid PIN in the supervisor's place, so a PIN that is right for one role
    // must not pass for the other.
    QTest::newRow("wrong supervisor's PIN") << QStringLiteral("1357") << QStringLiteral("1357") << QString()
                                            << QStringLiteral("监督员的PIN不正确。");
    QTest::newRow("a final mark edited outside")
        << QStringLiteral("1357") << QStringLiteral("2468")
        << QStringLiteral("update 考生得分 set 最后得分=88 where 最后得分=85.5")
        << QStringLiteral("独立重算的结果与保存的成绩不符，不能发布：\n2号：面试得分存为88，按评委打分重算为85.5");
    QTest::newRow("a weighted result edited outside")
        << QStringLiteral("1357") << QStringLiteral("2468") << QStringLiteral("update 考生得分 set 总成绩=99 where 最后得分=90")
        << QStringLiteral("独立重算的结果与保存的成绩不符，不能发布：\n3号：总成绩存为99，重算为90");
    // The candidate with 80 is the lowest of three, so the recomputation gives rank 3 against the
    // stored 1.
    QTest::newRow("a rank edited outside")
        << QStringLiteral("1357") << QStringLiteral("2468") << QStringLiteral("update 考生得分 set 排名=1 where 最后得分=80")
        << QStringLiteral("独立重算的结果与保存的成绩不符，不能发布：\n1号：排名存为1，重算为3");
}

void TestPublication::publishingNeedsBothPinsAndAgreement() {
    QFETCH(QString, chiefPin);
    QFETCH(QString, supervisorPin);
    QFETCH(QString, tamper);
    QFETCH(QString, refused);
    PublishedDay d;
    // Limits the edit to 甲. 乙 holds the same marks, so without this an update such as the one on
    // 85.5 would change a candidate there as well.
    if (!tamper.isEmpty()) d.f.db->exec(tamper + QStringLiteral(" and 考生序号 in (select 自动编号 from 评委考生 where 考试科目='甲')"));
    const QString answer = d.publish(QStringLiteral("甲"), chiefPin, supervisorPin);
    // Only the start is compared, since one edit can lead to further differences: a final mark
    // changed to 88 may also disagree with its weighted result. The empty case needs its own test
    // because every string starts with an empty one.
    QVERIFY2(refused.isEmpty() ? answer.isEmpty() : answer.startsWith(refused), qPrintable(answer));
    const std::optional<Publication> p = publicationOf(*d.f.db, d.f.code, QStringLiteral("甲"));
    // A refused attempt must leave no publication behind, not merely return a message.
    QCOMPARE(bool(p), refused.isEmpty());
    if (p) {
        QCOMPARE(p->chiefExaminer, QStringLiteral("王主考"));
        QCOMPARE(p->supervisor, QStringLiteral("李监督"));
        QCOMPARE(p->time, QStringLiteral("2026-12-12 12:00:00"));
        // Publishing again is refused even with both PINs right, and the message quotes the time
        // of the first publication.
        QCOMPARE(d.publish(QStringLiteral("甲")), QStringLiteral("科目“甲”的成绩已于2026-12-12 12:00:00发布。"));
    }
}

void TestPublication::publishedSubjectIsLocked() {
    PublishedDay d;
    QCOMPARE(d.publish(QStringLiteral("甲")), QString());
    // Taken after publishing, so that the comparison further down counts only what the attempts in
    // between write.
    const qint64 rows = d.f.db->scalar(QStringLiteral("select count(*) from 修改记录")).toLongLong();
    // A change is refused and nothing is written; saving the same marks changes nothing and passes.
    const QString locked = publishedRefusal(QStringLiteral("甲"));
    QCOMPARE(refusal([&] { d.save(d.a[0], QStringList(5, QStringLiteral("95"))); }), locked);
    QCOMPARE(d.f.result(d.a[0], QStringLiteral("最后得分")).toDouble(), 80.0);
    // The trailing 70 matters: it makes these marks identical to the stored ones, so the outcome
    // reports no change and the lock does not apply.
    QVERIFY(!d.save(d.a[0], QStringList(5, QStringLiteral("80")) << QStringLiteral("70")).changed);
    QCOMPARE(refusal([&] { undoLastChange(*d.f.db, d.f.code, d.a[0], here()); }), locked);
    // Every path that changes a result journals it (roster edits, imports, retallies): each is refused there.
    QCOMPARE(refusal([&] {
                 Transaction tx(*d.f.db);
                 journalChange(*d.f.db, here(), d.f.code, d.a[2], QString(), QString());
             }),
             locked);
    // Another room's save goes through the same tally and gets the same words back.
    EntryMarks remote;
    remote.interviewCode = d.f.code;
    remote.recordNumber = d.a[1];
    // All five marks sit in one list here, whereas save() builds one list per mark.
    remote.groups = {QStringList(5, QStringLiteral("60"))};
    QCOMPARE(refusal([&] { tallyEntryMessage(*d.f.db, remote, QStringLiteral("m1"), QStringLiteral("t"), here()); }),
             locked);
    // Four refused changes and one save without effect must together have added no journal row.
    QCOMPARE(d.f.db->scalar(QStringLiteral("select count(*) from 修改记录")).toLongLong(), rows);
    // The other subject is open.
    QVERIFY(d.save(d.b[0], QStringList(5, QStringLiteral("60"))).changed);

    // Both PINs and a reason let one change through, journalled with both names.
    QCOMPARE(refusal([&] { consentToChange(*d.f.db, QStringLiteral("1357"), QStringLiteral("2468"), QStringLiteral(" ")); }),
             QStringLiteral("请写明修改已发布成绩的理由。"));
    // The reason is filled in this time, so the supervisor's PIN is the only thing left to refuse.
    QCOMPARE(refusal([&] { consentToChange(*d.f.db, QStringLiteral("1357"), QStringLiteral("0000"), QStringLiteral("录错")); }),
             QStringLiteral("监督员的PIN不正确。"));
    const PublishedChangeConsent consent =
        consentToChange(*d.f.db, QStringLiteral("1357"), QStringLiteral("2468"), QStringLiteral("3号评委的分数录错"));
    // The same kind of save that was refused above passes because the consent travels with the
    // request.
    QVERIFY(d.save(d.a[0], QStringList(5, QStringLiteral("82")), consent).changed);
    QCOMPARE(candidateHistory(*d.f.db, d.f.code, d.a[0]).last().change.source,
             QStringLiteral("本机；已发布成绩的修改：主考官王主考、监督员李监督同意（理由：3号评委的分数录错）"));
}

// One person with the database key deletes the publication's row, or puts
// hashes of a PIN of their own into 发布人: the subject stays locked (the
// lock is the journalled record), the planted PIN is refused, and
// 核对修改记录 names both. The record is signed over what it says.
void TestPublication::tablesEditedOutsideKelvorNeitherUnlockNorHide() {
    PublishedDay d;
    QByteArray signedText;
    // The signing callback records the text it is handed and returns fixed bytes, so the test
    // needs no real key and can compare exactly what was signed.
    publishSubject(*d.f.db, d.f.code, QStringLiteral("甲"), QStringLiteral("1357"), QStringLiteral("2468"),
                   QStringLiteral("2026-12-12 12:00:00"), [&](const QByteArray& text) {
                       signedText = text;
                       return QByteArray("signature");
                   });
    // Computed after publishing, so the comparison also shows that publishing left the digested
    // results as they were.
    const QString digest = subjectResultsDigest(*d.f.db, d.f.code, QStringLiteral("甲"));
    QCOMPARE(signedText, publicationSignedText(d.f.code, QStringLiteral("甲"),
                                               {QStringLiteral("2026-12-12 12:00:00"), QStringLiteral("王主考"),
                                                QStringLiteral("李监督")},
                                               digest));
    // Baseline before any tampering: the findings expected at the end must come from the edits
    // below, not from the publication or its placeholder signature.
    QVERIFY(checkJournal(*d.f.db).clean());

    d.f.db->exec(QStringLiteral("delete from 成绩发布"));
    QCOMPARE(refusal([&] { d.save(d.a[0], QStringList(5, QStringLiteral("95"))); }), publishedRefusal(QStringLiteral("甲")));
    const PasswordHash mine = hashPassword(QStringLiteral("0000"));
    // There is no where clause, so both signers receive the same salt, hash and iteration count.
    // These do match the planted PIN, so comparing hashes alone would accept it; the refusal has
    // to rest on something outside this table.
    d.f.db->exec(QStringLiteral("update 发布人 set 盐=?, 散列=?, 迭代次数=?"), {mine.salt, mine.hash, mine.iterations});
    QVERIFY(refusal([&] { consentToChange(*d.f.db, QStringLiteral("0000"), QStringLiteral("0000"), QStringLiteral("x")); })
                .contains(QStringLiteral("在Kelvor之外被改动过")));
    // One run of the check must report all three edits, so finding the first must not end it.
    const QString report = checkJournal(*d.f.db).report();
    QVERIFY2(report.contains(QStringLiteral("成绩发布记录已从成绩发布表中删除")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("主考官的PIN在Kelvor之外被改动过")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("监督员的PIN在Kelvor之外被改动过")), qPrintable(report));
}

// Runs the tests under a QCoreApplication, without a GUI. The .moc include that follows is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPublication)
#include "tst_publication.moc"
