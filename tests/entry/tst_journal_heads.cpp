// The newest journal head this program saw, kept in Kelvor.ini: it moves
// forward with the journal, never back to a journal cut short nor onto a
// rewritten one, so that "核对修改记录" without a head typed from a sheet
// still names a cut or a rewrite.
#include "entry/JournalHeadKeeper.h"
#include "links/Settings.h"
#include "scoring/Journal.h"
#include "scoring/JournalChain.h"
#include "scoring/JournalCheck.h"
#include "scoring/Tally.h"
#include "support/InterviewFixture.h"

#include <QTest>

using namespace kelvor;
using test::InterviewFixture;

class TestJournalHeads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keptHeadNamesACutOrARewrite_data();
    void keptHeadNamesACutOrARewrite();
};

void TestJournalHeads::keptHeadNamesACutOrARewrite_data() {
    QTest::addColumn<bool>("rewrite");
    QTest::newRow("the last rows deleted") << false;
    QTest::newRow("the journal rewritten, then a save") << true;
}

void TestJournalHeads::keptHeadNamesACutOrARewrite() {
    QFETCH(bool, rewrite);
    InterviewFixture f({}, 3);
    f.db->setJournalKey(QByteArray(32, '\x5a'));
    const QStringList r = f.candidates(QStringLiteral("甲"), 2);
    auto save = [&](const QString& record, const QString& mark) {
        TallyRequest rq = f.request(record, QVector<QStringList>(3, {mark}));
        rq.change = ChangeSource{QStringLiteral("2026-12-12 09:30:00"), QStringLiteral("本机"), QStringLiteral("保存")};
        tallyCandidate(*f.db, rq);
    };
    JournalHeadKeeper keeper(*f.db, f.folder(), nullptr, 0);
    save(r[0], QStringLiteral("85"));
    keeper.keep();
    save(r[1], QStringLiteral("90"));
    save(r[1], QStringLiteral("91"));
    keeper.changed();  // kept a moment later, not inside the save
    QTRY_COMPARE(readLastSeenJournalHead(f.folder()), currentJournalHead(*f.db).text());
    const JournalHead seen = currentJournalHead(*f.db);

    if (f.onServer())
        f.db->exec(QStringLiteral("alter table 修改记录 disable trigger user"));
    else
        for (const QString& trigger : {QStringLiteral("修改记录_不删"), QStringLiteral("修改记录_不改")})
            f.db->exec(QStringLiteral("drop trigger ") + trigger);
    if (rewrite) {
        // Everything rewritten by one who holds the file but not the key, then a save on top.
        QVector<JournalRow> rows = journalRows(*f.db, 1, 1000);
        QString previous = QString(64, QLatin1Char('0'));
        for (JournalRow& row : rows) {
            row.previousHash = previous;
            row.hash = chainValue(row, QByteArray());
            f.db->exec(QStringLiteral("update 修改记录 set 上一散列=?, 散列=? where 序号=?"),
                       {row.previousHash, row.hash, row.sequence});
            previous = row.hash;
        }
        save(r[0], QStringLiteral("86"));
        QVERIFY(currentJournalHead(*f.db).sequence > seen.sequence);
    } else {
        f.db->exec(QStringLiteral("delete from 修改记录 where 序号>1"));
    }
    keeper.keep();
    QCOMPARE(readLastSeenJournalHead(f.folder()), seen.text());  // not moved onto the changed journal
    const std::optional<JournalHead> kept = parseJournalHead(readLastSeenJournalHead(f.folder()));
    QVERIFY(kept);
    const JournalCheckResult check = checkJournal(*f.db, {{*kept, QStringLiteral("本机上次见到的修改记录")}});
    QVERIFY(!check.clean());
    QVERIFY2(check.report().contains(rewrite ? QStringLiteral("已不是当时的那一条") : QStringLiteral("修改记录被截短")),
             qPrintable(check.report()));
    // A restore by the person makes the restored journal's head the new truth.
    keeper.restart();
    QCOMPARE(readLastSeenJournalHead(f.folder()), currentJournalHead(*f.db).text());
}

QTEST_GUILESS_MAIN(TestJournalHeads)
#include "tst_journal_heads.moc"
