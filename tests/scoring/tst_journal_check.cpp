/*
 * Drives the journal of mark changes and its check from both sides: work done properly must check
 * clean, and each way of tampering must be named in the report. The fixture-based tests save
 * through tallyCandidate, which writes journal rows chained by hash, and then run checkJournal,
 * which reads the chain and compares it with the marks and results stored now. A printed
 * JournalHead is passed in as outside evidence, since a shortened or wholly rewritten chain can
 * still agree with itself. The remaining tests cover what the check rests on: parsing a typed
 * head, comparing two snapshots, the compact stored form of a row, and number and text output that
 * must match character for character.
 */
#include "scoring/CandidateState.h"
#include "scoring/Journal.h"
#include "scoring/JournalChain.h"
#include "scoring/JournalCheck.h"
#include "scoring/JournalSnapshot.h"
#include "scoring/JsonText.h"
#include "scoring/Tally.h"
#include "store/Database.h"
#include "support/InterviewFixture.h"

#include <QTest>
#include <functional>

using namespace kelvor;
using test::InterviewFixture;

namespace {

// The two keys only have to differ: rows chained under one must not verify under the other.
const QByteArray kKey = QByteArray(32, '\x5a');
const QByteArray kOtherKey = QByteArray(32, '\x33');

// A fixed time, place and reason, so the journal rows do not depend on when or where the test
// runs.
ChangeSource here() { return {QStringLiteral("2026-12-12 09:30:00"), QStringLiteral("本机"), QStringLiteral("保存")}; }

// Lifts the journal's append-only guard, as someone with the database tool
// and the file's password (or the server's owner) can.
void liftJournalGuard(InterviewFixture& f) {
    // The server can switch off the table's user triggers in one statement; in the file the two
    // triggers are dropped by name, so those names must match the schema's.
    if (f.onServer()) {
        f.db->exec(QStringLiteral("alter table 修改记录 disable trigger user"));
    } else {
        f.db->exec(QStringLiteral("drop trigger 修改记录_不改"));
        f.db->exec(QStringLiteral("drop trigger 修改记录_不删"));
    }
}

// Writes the journal again from `from` on, each row chained without a key
// onto the row before: what a forger without the key can do.
void rechainWithoutKey(InterviewFixture& f, qint64 from, const std::function<void(JournalRow&)>& edit) {
    // Reading starts at row 1 even when `from` is later, because the link value for the first
    // rewritten row comes from the row before it.
    QVector<JournalRow> rows = journalRows(*f.db, 1, 100000);
    // The first row has no predecessor, so its link is 64 zeros, the length of a hash written in
    // hex.
    QString previous = QString(64, QLatin1Char('0'));
    for (JournalRow& r : rows) {
        // Rows before `from` stay as stored. Only row `from` is edited, but the rows after it must
        // be chained again too, since each holds the hash of the one before.
        if (r.sequence >= from) {
            if (r.sequence == from) edit(r);
            r.previousHash = previous;
            // The hash is taken last, from the row as edited and linked; the empty key makes it an
            // unkeyed chain value.
            r.hash = chainValue(r, QByteArray());
            // Of the row's content only 修改后 is written back, so an `edit` that changes another
            // field would not reach the database.
            f.db->exec(QStringLiteral("update 修改记录 set 修改后=?, 上一散列=?, 散列=? where 序号=?"),
                       {r.after, r.previousHash, r.hash, r.sequence});
        }
        // Moves on for untouched rows as well: with `from` 3, row 3 is linked to the genuine hash
        // of row 2.
        previous = r.hash;
    }
}

}  // namespace

// The slots share no state, and those that need a database build their own fixture, so they can
// run singly or in any order. A slot named with _data supplies the rows for the slot of the same
// name.
class TestJournalCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headsReadAsPrinted_data();
    void headsReadAsPrinted();
    void legitimateWorkChecksClean();
    void tamperingIsNamed_data();
    void tamperingIsNamed();
    void anotherKeyIsRefusedAndNothingChanges();
    void snapshotComparison_data();
    void snapshotComparison();
    void storedRowsGiveBackBothStates_data();
    void storedRowsGiveBackBothStates();
    void aForgedDeflatedRowReadsEmpty();
    void numbersAreWrittenAsQtWritesThem();
    void statesCompactAsTheirSnapshots_data();
    void statesCompactAsTheirSnapshots();
};

// An empty `head` means the text must be rejected; otherwise it is the normal form the parsed head
// gives back.
void TestJournalCheck::headsReadAsPrinted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("head");
    QTest::newRow("printed") << QStringLiteral("128-3fa0c2d19b7e4a55") << QStringLiteral("128-3fa0c2d19b7e4a55");
    QTest::newRow("typed with blanks and capitals") << QStringLiteral(" 128 - 3FA0 C2D1 9B7E 4A55 ")
                                                    << QStringLiteral("128-3fa0c2d19b7e4a55");
    // Fifteen hex digits where the printed form has sixteen; a shortened digest must not be
    // accepted as a prefix.
    QTest::newRow("digest too short") << QStringLiteral("128-3fa0c2d19b7e4a5") << QString();
    QTest::newRow("not hex") << QStringLiteral("128-3fa0c2d19b7e4a5g") << QString();
    QTest::newRow("no sequence") << QStringLiteral("-3fa0c2d19b7e4a55") << QString();
}

void TestJournalCheck::headsReadAsPrinted() {
    QFETCH(QString, text);
    QFETCH(QString, head);
    const std::optional<JournalHead> read = parseJournalHead(text);
    // A failed parse is turned into an empty string, so one comparison serves the accepted and the
    // rejected texts.
    QCOMPARE(read ? read->text() : QString(), head);
}

// Journals six rows: 80 and 85 for r[0], 90 for r[1], 70 and 95 for r[2], then the undo. The first
// is written before a key is set, so the test also covers a journal that becomes keyed partway.
void TestJournalCheck::legitimateWorkChecksClean() {
    InterviewFixture f({}, 5);
    const QStringList r = f.candidates(QStringLiteral("甲"), 4);
    // All five judges give the same mark, so the expected result is simply that mark.
    auto save = [&](const QString& record, const QString& mark) {
        TallyRequest rq = f.request(record, QVector<QStringList>(5, {mark}));
        rq.change = here();
        tallyCandidate(*f.db, rq);
    };
    save(r[0], QStringLiteral("80"));  // an older, unkeyed row
    f.db->setJournalKey(kKey);
    save(r[0], QStringLiteral("85"));
    save(r[1], QStringLiteral("90"));  // moves r[0]'s rank, which has no row of its own for it
    save(r[2], QStringLiteral("70"));
    save(r[2], QStringLiteral("95"));
    // The undo adds a row of its own instead of removing the last one, which is why six rows are
    // counted below.
    undoLastChange(*f.db, f.code, r[2], here());
    // r[3] was opened (every judge's row made) and never saved.
    const JournalHead head = currentJournalHead(*f.db);
    // The head is read after the undo, so it vouches for the whole journal as it stands.
    const JournalCheckResult result = checkJournal(*f.db, {{head, QStringLiteral("评分表")}});
    QVERIFY2(result.clean(), qPrintable(result.report()));
    // Row 1 was saved before setJournalKey, so the keyed part begins at row 2.
    QCOMPARE(result.keyedFrom, 2);
    QCOMPARE(result.rows, 6);
    // r[0], r[1] and r[2] have journal rows to compare with; r[3] has none, and its empty judge
    // rows must not count as results without a journal.
    QCOMPARE(result.candidatesCompared, 3);
    QVERIFY(result.report().contains(QStringLiteral("核对了6条修改记录的链（自第2条起带密钥）")));
    QVERIFY(isKeyedChainValue(lastChangeOf(*f.db, f.code, r[1])->hash));
    // The keyed rows stand only under the key they were made with.
    f.db->setJournalKey(kOtherKey);
    // Rows 2 to 6 carry a key and fail under the other one; row 1 has no key and is not counted.
    QCOMPARE(checkJournal(*f.db).unverifiedKeyedRows, 5);
}

// Each value is one way of tampering, applied by the switch in tamperingIsNamed. ResultEdited,
// JudgeMarkEdited and ResultsPlanted change the marks or results and leave the journal alone; the
// others change the journal itself.
enum class Tamper { ResultEdited, JudgeMarkEdited, LastRowsDeleted, AllRowsDeleted, RowRechainedWithoutKey,
                    WholeJournalRechainedWithoutKey, KeyedRowEdited, ResultsPlanted, RechainedUnderAStrangersKey };
// Lets QTest carry the enum in a data column and QFETCH read it back.
Q_DECLARE_METATYPE(Tamper)

void TestJournalCheck::tamperingIsNamed_data() {
    QTest::addColumn<Tamper>("tamper");
    // Text the report must contain. Its row numbers and marks follow from the saves in
    // tamperingIsNamed: row 1 is 85 for candidate 1, and rows 2, 3 and 4 are 90, 91 and 90 for
    // candidate 2.
    QTest::addColumn<QString>("named");
    QTest::newRow("results edited, journal untouched")
        << Tamper::ResultEdited << QStringLiteral("甲 2号：考生得分.最后得分：现为99，修改记录为90");
    QTest::newRow("a judge's mark edited")
        << Tamper::JudgeMarkEdited << QStringLiteral("甲 1号：考官打分（评委3）.面试总分：现为60，修改记录为85");
    QTest::newRow("last rows deleted") << Tamper::LastRowsDeleted
                                       << QStringLiteral("修改记录被截短，现在只到第2条");
    QTest::newRow("every row deleted") << Tamper::AllRowsDeleted << QStringLiteral("修改记录被截短，现在只到第0条");
    QTest::newRow("a row rewritten and the rest chained without the key")
        << Tamper::RowRechainedWithoutKey << QStringLiteral("第3条修改记录不对：它在带密钥的修改记录之后却没有密钥");
    // Row 4 is named because the printed head stands for row 4: the rewritten chain is consistent
    // in itself, but its hash there is no longer the printed one.
    QTest::newRow("the whole journal rewritten without the key")
        << Tamper::WholeJournalRechainedWithoutKey << QStringLiteral("第4条修改记录已不是当时的那一条（修改记录被改写）");
    QTest::newRow("a keyed row edited in place")
        << Tamper::KeyedRowEdited << QStringLiteral("第2条修改记录不对：它的内容与校验值不符");
    QTest::newRow("results planted for a candidate never saved")
        << Tamper::ResultsPlanted << QStringLiteral("甲 3号：有成绩（面试得分97.5、总成绩95），却没有产生它的修改记录");
    QTest::newRow("the journal rewritten under a stranger's key")
        << Tamper::RechainedUnderAStrangersKey << QStringLiteral("不是本考点的修改记录密钥：修改记录被不持有本考点密钥的人改写过");
}

void TestJournalCheck::tamperingIsNamed() {
    QFETCH(Tamper, tamper);
    QFETCH(QString, named);
    InterviewFixture f({}, 3);
    f.db->setJournalKey(kKey);
    const QStringList r = f.candidates(QStringLiteral("甲"), 3);
    auto save = [&](const QString& record, const QString& mark) {
        TallyRequest rq = f.request(record, QVector<QStringList>(3, {mark}));
        rq.change = here();
        tallyCandidate(*f.db, rq);
    };
    save(r[0], QStringLiteral("85"));
    save(r[1], QStringLiteral("90"));
    save(r[0], QStringLiteral("85"));  // nothing changed: no row
    save(r[1], QStringLiteral("91"));
    // Back to 90, the mark row 2 already holds. When rows 3 and 4 are deleted, the last row left
    // for this candidate still agrees with the stored mark, so the printed head is what reveals
    // the cut.
    save(r[1], QStringLiteral("90"));
    const JournalHead printed = currentJournalHead(*f.db);  // on the sheet just printed
    // Five saves but four rows, since the repeated 85 changed nothing.
    QCOMPARE(printed.sequence, 4);
    QVERIFY(checkJournal(*f.db, {{printed, QStringLiteral("评分表")}}).clean());

    // Must come before the switch: the journal's triggers would otherwise stand in the way of the
    // updates and deletes there.
    liftJournalGuard(f);
    switch (tamper) {
    case Tamper::ResultEdited:
        f.db->exec(QStringLiteral("update 考生得分 set 最后得分=99 where 考生序号=?"), {r[1]});
        break;
    case Tamper::JudgeMarkEdited:
        // Only judge 3 is changed, so the report has to name the judge as well as the candidate.
        f.db->exec(QStringLiteral("update 考官打分 set 面试总分=60 where 考生序号=? and 评委序号=3"), {r[0]});
        break;
    case Tamper::LastRowsDeleted:
        f.db->exec(QStringLiteral("delete from 修改记录 where 序号>2"));
        break;
    case Tamper::AllRowsDeleted:
        f.db->exec(QStringLiteral("delete from 修改记录"));
        break;
    case Tamper::RowRechainedWithoutKey:
        // The row's state is expanded to JSON, 91 becomes 97 in it, and it is compacted again, so
        // the forged row is well formed and only its missing key gives it away. Row 4 is chained
        // again without a key as well.
        rechainWithoutKey(f, 3, [](JournalRow& row) {
            row.after = compactAfter(snapshotText(journalledAfter(row)).replace(QStringLiteral("91"), QStringLiteral("97")));
        });
        break;
    case Tamper::WholeJournalRechainedWithoutKey:
        // No content is edited; only the links and hashes lose their key.
        rechainWithoutKey(f, 1, [](JournalRow&) {});
        break;
    case Tamper::KeyedRowEdited:
        // The name changes but the stored hash does not, so row 2 no longer fits its own check
        // value.
        f.db->exec(QStringLiteral("update 修改记录 set 姓名='别人' where 序号=2"));
        break;
    case Tamper::ResultsPlanted:
        f.db->exec(QStringLiteral("update 考生得分 set 最后得分=97.5, 总成绩=95 where 考生序号=?"), {r[2]});
        break;
    case Tamper::RechainedUnderAStrangersKey: {
        // Chains the whole journal afresh under the other key. The links agree with one another,
        // but the connection still holds kKey, under which none of these hashes verify.
        QVector<JournalRow> rows = journalRows(*f.db, 1, 100000);
        QString previous = QString(64, QLatin1Char('0'));
        for (JournalRow& row : rows) {
            row.previousHash = previous;
            row.hash = chainValue(row, kOtherKey);
            f.db->exec(QStringLiteral("update 修改记录 set 上一散列=?, 散列=? where 序号=?"),
                       {row.previousHash, row.hash, row.sequence});
            previous = row.hash;
        }
        break;
    }
    }
    // Checked both with the head printed on a sheet and with none typed.
    const JournalCheckResult withoutHead = checkJournal(*f.db);
    // These four must be named even when no head is typed. A journal cut short or rewritten whole
    // without a key can still be a consistent chain, so its message depends on the printed head
    // checked next.
    if (tamper == Tamper::ResultsPlanted || tamper == Tamper::RechainedUnderAStrangersKey ||
        tamper == Tamper::ResultEdited || tamper == Tamper::JudgeMarkEdited)
        QVERIFY2(withoutHead.report().contains(named), qPrintable(withoutHead.report()));
    const JournalCheckResult result = checkJournal(*f.db, {{printed, QStringLiteral("评分表")}});
    QVERIFY(!result.clean());
    QVERIFY2(result.report().contains(named), qPrintable(result.report()));
}

void TestJournalCheck::anotherKeyIsRefusedAndNothingChanges() {
    InterviewFixture f({}, 3);
    const QString r = f.candidates(QStringLiteral("甲"), 1).first();
    // Set before the first save, so the journal is keyed from row 1 and later saves have a key to
    // agree with.
    f.db->setJournalKey(kKey);
    TallyRequest rq = f.request(r, QVector<QStringList>(3, {QStringLiteral("80")}));
    rq.change = here();
    tallyCandidate(*f.db, rq);
    // Each key is tried on a fresh connection, while f.db keeps the right key for the checks at
    // the end.
    for (const QByteArray& key : {kOtherKey, QByteArray()}) {
        auto room = f.reopen();
        room->setJournalKey(key);
        // The mark must differ from the stored 80: a save that changes nothing writes no journal
        // row.
        rq.marks = QVector<QStringList>(3, {QStringLiteral("90")});
        try {
            tallyCandidate(*room, rq);
            QFAIL("a save journalled under another key, or none, must be refused");
        } catch (const DbError& e) {
            QCOMPARE(e.kind(), DbError::Kind::Refused);
            QVERIFY(e.message().contains(QStringLiteral("JournalKey")));
        }
    }
    // Both refused saves must leave the result at 80 and the chain intact, so the refusal has to
    // undo or precede any write of the marks.
    QCOMPARE(f.result(r, QStringLiteral("最后得分")).toDouble(), 80.0);
    QVERIFY(checkJournal(*f.db).clean());
}

void TestJournalCheck::snapshotComparison_data() {
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("journalled");
    QTest::addColumn<QStringList>("differences");
    // Two judges with 80 and 82, a result of 81 and rank 1. The cases below are made by replacing
    // pieces of this text, so a change to its wording or spacing can make a replacement silently
    // do nothing.
    const QString base = QStringLiteral(
        "{\"结构得分\":[],\"考官打分\":[{\"自动编号\":7,\"评委序号\":1,\"面试总分\":80},{\"自动编号\":8,\"评委序号\":2,"
        "\"面试总分\":82}],\"考生得分\":[{\"编号\":3,\"最后得分\":81,\"排名\":1,\"笔试得分\":70}]}");
    QTest::newRow("same") << base << base << QStringList();
    // Rank 1 to 4, judge row number 7 to 70 and result row number 3 to 30: these can move without
    // anyone changing this candidate's marks, so they are not differences.
    QTest::newRow("rank and row numbers moved")
        << QString(base).replace(QStringLiteral("\"排名\":1"), QStringLiteral("\"排名\":4"))
               .replace(QStringLiteral("\"自动编号\":7"), QStringLiteral("\"自动编号\":70"))
               .replace(QStringLiteral("\"编号\":3"), QStringLiteral("\"编号\":30"))
        << base << QStringList();
    // Judge 3's row holds no mark, as when a candidate is opened but not saved, so the extra row
    // is not reported.
    QTest::newRow("an empty judge row made later")
        << QString(base).replace(QStringLiteral("}],\"考生得分\""),
                                 QStringLiteral("},{\"自动编号\":9,\"评委序号\":3,\"面试总分\":null}],\"考生得分\""))
        << base << QStringList();
    QTest::newRow("a column the older snapshot lacks is empty")
        << QString(base).replace(QStringLiteral("\"笔试得分\":70"), QStringLiteral("\"笔试得分\":70,\"新列\":null"))
        << base << QStringList();
    QTest::newRow("a mark changed")
        << QString(base).replace(QStringLiteral("\"面试总分\":82"), QStringLiteral("\"面试总分\":92")) << base
        << QStringList{QStringLiteral("考官打分（评委2）.面试总分：现为92，修改记录为82")};
    // A missing row that held a mark is reported by count, 1 against 2, unlike the empty extra row
    // above.
    QTest::newRow("a judge row gone")
        << QString(base).replace(QStringLiteral(",{\"自动编号\":8,\"评委序号\":2,\"面试总分\":82}"), QString()) << base
        << QStringList{QStringLiteral("考官打分：现有1行，修改记录为2行")};
    // An empty journalled text stands for a deleted candidate and counts as no rows. 结构得分 is empty
    // on both sides, so it is not listed.
    QTest::newRow("deleted candidate back") << base << QString()
                                            << QStringList{QStringLiteral("考官打分：现有2行，修改记录为0行"),
                                                           QStringLiteral("考生得分：现有1行，修改记录为0行")};
}

void TestJournalCheck::snapshotComparison() {
    QFETCH(QString, now);
    QFETCH(QString, journalled);
    QFETCH(QStringList, differences);
    QCOMPARE(snapshotDifferences(now, journalled), differences);
}

void TestJournalCheck::storedRowsGiveBackBothStates_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QString judges;
    // Judge j gets j.5 and 7 for the items and a total of 70+j: judge 4 has 4.5 and 74. The totals
    // run from 71 to 79, which averages to the 75 in the result row.
    for (int j = 1; j <= 9; ++j)
        judges += QStringLiteral("%1{\"自动编号\":%2,\"评委序号\":%3,\"结构1\":%4.5,\"结构2\":7,\"面试总分\":%5}")
                      .arg(j > 1 ? QStringLiteral(",") : QString()).arg(100 + j).arg(j).arg(j).arg(70 + j);
    const QString nine = QStringLiteral("{\"结构得分\":[{\"编号\":1,\"最后得分\":9.5}],\"考官打分\":[%1],"
                                        "\"考生得分\":[{\"编号\":3,\"最后得分\":75,\"排名\":1}]}").arg(judges);
    const QString empty = QStringLiteral("{\"结构得分\":[],\"考官打分\":[],\"考生得分\":[{\"编号\":3}]}");
    QTest::newRow("a first save (deflated)") << empty << nine;
    // The text 74 occurs as a total for judge 4 alone, so exactly one cell changes.
    QTest::newRow("one mark corrected") << nine << QString(nine).replace(QStringLiteral("\"面试总分\":74"),
                                                                         QStringLiteral("\"面试总分\":64"));
    QTest::newRow("a candidate deleted") << nine << QString();
}

// Whatever form a row is stored in (plain or deflated, whole or as the
// cells that changed), it gives back both states, ranks left out.
void TestJournalCheck::storedRowsGiveBackBothStates() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    JournalRow row;
    std::tie(row.before, row.after) = compactChange(before, after);
    // Guards the point of the compact form: both stored texts together must be shorter than the
    // two full snapshots.
    QVERIFY(row.after.size() + row.before.size() < before.toUtf8().size() + after.toUtf8().size());
    // The comparison forgives an empty row or column in its first argument, so each state is
    // compared in both orders; one order alone could hide a loss.
    QCOMPARE(snapshotDifferences(before, snapshotText(journalledBefore(row))), QStringList());
    QCOMPARE(snapshotDifferences(snapshotText(journalledBefore(row)), before), QStringList());
    QCOMPARE(snapshotDifferences(after, snapshotText(journalledAfter(row))), QStringList());
    QCOMPARE(snapshotDifferences(snapshotText(journalledAfter(row)), after), QStringList());
}

// A deflated row from another room's archive that claims to inflate to a
// gigabyte is read as empty, never inflated.
void TestJournalCheck::aForgedDeflatedRowReadsEmpty() {
    QByteArray bomb = qCompress(QByteArray(1 << 20, ' '), 9);
    // qCompress puts the uncompressed size in the first four bytes, highest byte first. One
    // megabyte is 0x00100000; with 0x40 in front it reads 0x40100000, or 1,074,790,400 bytes,
    // while the data behind it is unchanged.
    bomb[0] = char(0x40);  // the stated size: 1 GB
    JournalRow row;
    row.after = QStringLiteral("z:") + QString::fromLatin1(bomb.toBase64());
    QVERIFY(journalledAfter(row).isEmpty());
    // The prefix alone must not be believed: a text that does not decode to a state is also read
    // as empty.
    row.after = QStringLiteral("z:not base64 at all");
    QVERIFY(journalledAfter(row).isEmpty());
}

// Every two-decimal value a mark or result can hold (and some that none
// can) is written exactly as Qt's shortest form writes it: journal rows
// written before and the texts compared with them stay the same.
void TestJournalCheck::numbersAreWrittenAsQtWritesThem() {
    // Cases where writers tend to differ: negative zero, a sum that needs 17 digits, a repeating
    // fraction, and sizes where the shortest form may switch to an exponent.
    QVector<double> values{0.0, -0.0, 0.1 + 0.2, 1.0 / 3, 1e-7, 10000, 100000, 123456.78, -9999.99, 1e21, 85.005};
    // Covers -10000.00 to 10000.00 in steps of 0.01. Dividing a whole number by 100 gives the
    // double nearest to each decimal; adding 0.01 repeatedly would drift away from it.
    for (qint64 hundredths = -1000000; hundredths <= 1000000; ++hundredths) values.push_back(double(hundredths) / 100.0);
    int wrong = 0;
    for (double d : values) {
        QByteArray written;
        appendJsonValue(written, d);
        const QByteArray qt = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        // Every mismatch is counted, but only the first four are printed, so a broad failure does
        // not flood the log.
        if (written != qt && ++wrong < 5) qWarning("%.17g: %s, Qt %s", d, written.constData(), qt.constData());
    }
    QCOMPARE(wrong, 0);
}

void TestJournalCheck::statesCompactAsTheirSnapshots_data() {
    QTest::addColumn<QString>("change");
    // These names also steer the branches of the test below and must match them exactly. A
    // misspelt one would change nothing and then fail the comparison with "nothing changed".
    for (const char* change : {"first save", "one mark corrected", "item rows come", "texts to escape", "nothing changed",
                               "candidate deleted", "judge row added"})
        QTest::newRow(change) << QString::fromUtf8(change);
}

// A save journals its change from the two states as read; the row must be
// the very text the two snapshots' JSON gives (older rows, the check and undo
// read that), and the states equal exactly when their snapshots are.
void TestJournalCheck::statesCompactAsTheirSnapshots() {
    QFETCH(QString, change);
    InterviewFixture f({40, 60}, 3);
    const QString record = f.candidates(QStringLiteral("综合岗"), 1, {70}).first();
    // Only two marks vary, `a` in the first judge's list and `b` in the second's, so a case can
    // change a single mark and leave the rest equal.
    auto save = [&](const QString& a, const QString& b) {
        f.save(record, {{QStringLiteral("0"), a, QStringLiteral("8")}, {QStringLiteral("0"), QStringLiteral("7.5"), b},
                        {QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("6")}});
    };
    // The other cases start from a saved candidate, so that their change is a correction and not a
    // first save.
    if (change != QStringLiteral("first save") && change != QStringLiteral("item rows come")) save(QStringLiteral("8"), QStringLiteral("9"));
    // Saves totals alone first, so the later save with item marks adds rows that the earlier state
    // did not have.
    if (change == QStringLiteral("item rows come")) f.saveTotals(record, {QStringLiteral("80"), QStringLiteral("85"), QStringLiteral("90")});
    // Read after the preparation and before the change; moving it past either would compare the
    // wrong states.
    const CandidateState before = readCandidateState(*f.db, f.code, record);
    bool deleted = false;
    if (change == QStringLiteral("first save") || change == QStringLiteral("item rows come"))
        save(QStringLiteral("8"), QStringLiteral("9"));
    else if (change == QStringLiteral("one mark corrected"))
        save(QStringLiteral("6.25"), QStringLiteral("9"));
    else if (change == QStringLiteral("texts to escape")) {
        KELVOR_FILE_ONLY(f);  // a text kept in a number column: only the file's engine allows it
        // Mixes characters JSON must escape (quote, newline, backslash, a control character) with
        // ones it may leave as they are (U+2028, DEL), where two writers could easily disagree.
        f.db->exec(QStringLiteral("update 考官打分 set 结构2=? where 考生序号=? and 评委序号=2"),
                   {QStringLiteral("甲\"乙\n\\丙\x01丁\u2028戊\x7f"), record});
        f.db->exec(QStringLiteral("update 考生得分 set 最高分=? where 考生序号=?"), {QStringLiteral("全角“引号”"), record});
    } else if (change == QStringLiteral("candidate deleted")) {
        // Remembered because a candidate with no rows left still reads as a state; a deletion is
        // journalled as no state at all, passed as nullptr below.
        deleted = true;
        for (const QString& table : candidateStateTables())
            f.db->exec(QStringLiteral("delete from ") + table + QStringLiteral(" where 考生序号=?"), {record});
    }
    else if (change == QStringLiteral("judge row added"))
        f.db->exec(QStringLiteral("insert into 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) values (?, ?, 4, 77)"),
                   {f.code, record});
    const CandidateState after = readCandidateState(*f.db, f.code, record);
    const QString beforeText = before.snapshotText(), afterText = after.snapshotText();
    // sameAs compares the states without building their texts, so it must give the same answer as
    // comparing the texts.
    QCOMPARE(after.sameAs(before), afterText == beforeText);
    QCOMPARE(after.sameAs(before), change == QStringLiteral("nothing changed"));
    // nullptr on the state side corresponds to an empty text on the snapshot side; both stand for
    // a candidate who is not there.
    QCOMPARE(compactStateChange(&before, deleted ? nullptr : &after),
             compactChange(beforeText, deleted ? QString() : afterText));
    // The opposite end: no state before, as for a candidate who appears for the first time.
    QCOMPARE(compactStateChange(nullptr, &after), compactChange(QString(), afterText));
    // Reading several candidates at once must give the same state as reading one, down to the
    // text.
    QCOMPARE(readCandidateStates(*f.db, f.code, {record}).value(record).snapshotText(), afterText);
}

// Runs the slots without a GUI. The moc file included after it is needed because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestJournalCheck)
#include "tst_journal_check.moc"
