/*
 * Exercises the store layer against real temporary databases: handing out record numbers,
 * creating, opening and upgrading a score database, its column order, transactions, login
 * passwords and the translation of SQL for a database server. Nearly every test makes its own
 * TempDatabase, so no rows pass from one test to the next. Tests of what is on disk first drop the
 * connection with t.db.reset(), then read the raw bytes or open the database again. The upgrade
 * tests turn a current database back into an older one by dropping objects and lowering the schema
 * version, and let the next open rebuild them. Several tests branch on t.onServer(), because a
 * file and a server fail in different ways.
 */
#include "store/Database.h"
#include "store/LoginPassword.h"
#include "store/RecordNumber.h"
#include "store/Schema.h"
#include "store/ServerSql.h"
#include "support/TempDatabase.h"
#include "tools/DemoData.h"

#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QTest>

using namespace kelvor;
using kelvor::test::TempDatabase;
using kelvor::test::kTestKey;

// The slots hold no common state and can run in any order. A slot whose name ends in _data fills
// the table of the slot it is named after, which then runs once for each row.
class TestDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordNumber_data();
    void recordNumber();
    void recordNumberRefusedPast9999();
    void interviewCodeReadsTheClock();
    void fileIsEncryptedAndReopens();
    void openFailures_data();
    void openFailures();
    void existingFileIsNotOverwritten();
    void newerSchemaIsRefused();
    void pageSizes();
    void firstVersionIsUpgraded();
    void olderVersionsGainTheNewTables();
    void quotedTextIsStoredVerbatim();
    void positionalColumnsKeepTheirOrder();
    void transactionRollsBackUnlessCommitted();
    void loginPassword();
    void statementsInTheServersWords_data();
    void statementsInTheServersWords();
};

// A record number is the date as yyyyMMdd followed by a four-digit count. The rows give the
// highest number in the roster, the clock's day and the number that must come next.
void TestDatabase::recordNumber_data() {
    QTest::addColumn<QString>("highest");  // empty: no roster row
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("expected");
    const QDate d(2026, 12, 12);
    QTest::newRow("empty roster") << QString() << d << QStringLiteral("202612120001");
    QTest::newRow("same day continues") << QStringLiteral("202612120017") << d << QStringLiteral("202612120018");
    // A later day than the one in the highest number starts the count again at 0001.
    QTest::newRow("next day restarts") << QStringLiteral("202612120017") << d.addDays(1)
                                       << QStringLiteral("202612130001");
    // With the clock on the 12th and the highest number from the 20th, the count goes on from the
    // higher number: 202612200005 gives 202612200006. Following the clock here would hand out a
    // number below one already in use.
    QTest::newRow("clock set back") << QStringLiteral("202612200005") << d << QStringLiteral("202612200006");
    // Five digits do not make a full record number, so this value is not continued and the day
    // starts at 0001.
    QTest::newRow("short number") << QStringLiteral("12345") << d << QStringLiteral("202612120001");
    // These three rows carry into a new digit. The number must keep its twelve characters, with
    // the count padded by zeros.
    QTest::newRow("0009 to 0010") << QStringLiteral("202612120009") << d << QStringLiteral("202612120010");
    QTest::newRow("0099 to 0100") << QStringLiteral("202612120099") << d << QStringLiteral("202612120100");
    QTest::newRow("0999 to 1000") << QStringLiteral("202612120999") << d << QStringLiteral("202612121000");
}

void TestDatabase::recordNumber() {
    QFETCH(QString, highest);
    QFETCH(QDate, today);
    QFETCH(QString, expected);
    TempDatabase t;
    // An empty value stands for a roster without rows, so nothing is inserted and the lookup finds
    // no highest number.
    if (!highest.isEmpty())
        t.db->exec(QStringLiteral("insert into 评委考生 (自动编号, 面试代号, 类别) values (?, 'x', '考生')"), {highest});
    // The date is taken from the injected clock, never the machine's, so the expected numbers hold
    // on whatever day the test runs.
    t.clock.set(QDateTime(today, QTime(8, 0)));
    QCOMPARE(nextRecordNumber(*t.db, t.clock), expected);
}

// 9999 is the last count that four digits can hold. The next request must be refused, since
// wrapping round would repeat a number and a fifth digit would break the fixed length.
void TestDatabase::recordNumberRefusedPast9999() {
    TempDatabase t;
    t.db->exec(QStringLiteral("insert into 评委考生 (自动编号, 面试代号, 类别) values ('202612129999', 'x', '考生')"));
    try {
        nextRecordNumber(*t.db, t.clock);
        // Reached when nothing was thrown; QFAIL records the failure and leaves the test.
        QFAIL("a repeated number was handed out");
    } catch (const DbError& e) {
        // The kind tells a deliberate refusal from an engine error, and the message must name the
        // limit that was met.
        QCOMPARE(e.kind(), DbError::Kind::Refused);
        QVERIFY(e.message().contains(QStringLiteral("9999")));
    }
}

// An interview code is the clock's time as yyyyMMddHHmmss. Month, day, hour, minute and second are
// all single digits here, so a missing zero anywhere would shorten the fourteen characters.
void TestDatabase::interviewCodeReadsTheClock() {
    FixedClock clock(QDateTime(QDate(2026, 3, 4), QTime(7, 8, 9)));
    QCOMPARE(interviewCodeAt(clock), QStringLiteral("20260304070809"));
}

void TestDatabase::fileIsEncryptedAndReopens() {
    TempDatabase t;
    KELVOR_FILE_ONLY(t);
    // Closes the connection before the file is read directly and then opened a second time.
    t.db.reset();
    QFile file(t.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A plain SQLite file begins with this text in its first 16 bytes. In an encrypted one the
    // same bytes are the salt, so finding the text would mean the contents are readable without
    // the key.
    QVERIFY(!file.read(16).startsWith("SQLite format 3"));
    file.close();
    auto db = openScoreDatabase(t.path(), kTestKey);
    QCOMPARE(organisationName(*db), QStringLiteral("测试单位"));
    // Both settings belong to the open, not just to the creation, so they are read from the
    // reopened connection: a rollback journal deleted after each transaction, and full syncing to
    // disk.
    QCOMPARE(db->scalar(QStringLiteral("pragma journal_mode")).toString(), QStringLiteral("delete"));
    QCOMPARE(db->scalar(QStringLiteral("pragma synchronous")).toInt(), 2);  // FULL
}

// The kinds listed are those a file gives. The server branch of the test replaces two of them, for
// the text file and the missing database.
void TestDatabase::openFailures_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("kind");
    QTest::newRow("wrong password") << QStringLiteral("wrong key") << int(DbError::Kind::NotADatabase);
    QTest::newRow("not a database") << QStringLiteral("text file") << int(DbError::Kind::NotADatabase);
    QTest::newRow("missing file") << QStringLiteral("missing") << int(DbError::Kind::Missing);
    QTest::newRow("server certificate not checked") << QStringLiteral("verify-full") << int(DbError::Kind::Engine);
}

void TestDatabase::openFailures() {
    QFETCH(QString, situation);
    QFETCH(int, kind);
    TempDatabase t;
    // The database is made properly first and then closed, so each situation below spoils one
    // thing in an otherwise good setup.
    t.db.reset();
    if (t.onServer()) {
        // The same failures on a server: a wrong password, a database that is not Kelvor's, none at all.
        ServerLocation location = t.server->location;
        // Each situation changes a single field of a working location, so the error can be traced
        // to that field.
        if (situation == QStringLiteral("wrong key")) location.password = QStringLiteral("another password");
        if (situation == QStringLiteral("text file")) location.name = QStringLiteral("postgres");
        if (situation == QStringLiteral("missing")) location.name = QStringLiteral("没有这个库");
        if (situation == QStringLiteral("verify-full")) location.sslMode = QStringLiteral("verify-full");
        try {
            openScoreDatabase(location);
            QFAIL("opened");
        } catch (const DbError& e) {
            // A database without Kelvor's tables is "missing" (Kelvor offers to make them); one
            // that does not exist on the server is not: no tables can be made in it.
            const int expected = situation == QStringLiteral("text file") ? int(DbError::Kind::Missing)
                                 : situation == QStringLiteral("missing") ? int(DbError::Kind::Engine)
                                                                         : kind;
            QCOMPARE(int(e.kind()), expected);
            if (situation == QStringLiteral("missing"))
                QVERIFY2(e.message().contains(QStringLiteral("没有名为“没有这个库”的数据库")), qPrintable(e.message()));
            // The test cluster speaks no TLS: verify-full is refused, and said in Chinese first.
            if (situation == QStringLiteral("verify-full"))
                QVERIFY2(e.message().contains(QStringLiteral("不接受加密连接")) || e.message().contains(QStringLiteral("证书")),
                         qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("数据库服务器")), qPrintable(e.message()));
            // The message may be shown to a user, so it must not repeat the password. An empty
            // password is let through because every string contains the empty string, which would
            // fail the check for no reason.
            QVERIFY2(!e.message().contains(location.password) || location.password.isEmpty(), qPrintable(e.message()));
        }
        return;
    }
    if (situation == QStringLiteral("verify-full")) QSKIP("a database server's own behaviour");
    QString key = kTestKey;
    QByteArray before;
    if (situation == QStringLiteral("wrong key")) key = QStringLiteral("another password");
    if (situation == QStringLiteral("text file")) {
        QFile file(t.path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The sentence is 48 bytes in UTF-8, so 200 copies make 9600 bytes, more than two pages of
        // 4 KB. The open therefore meets whole pages of foreign content, not a file that is merely
        // too short.
        file.write(QByteArray("这不是数据库，只是一个文本文件。").repeated(200));
    }
    if (situation == QStringLiteral("missing")) QVERIFY(QFile::remove(t.path()));
    // Keeps the bytes as they were before the attempt. For the missing file `before` stays empty,
    // and the checks at the end read that as "no file may exist afterwards".
    if (QFile::exists(t.path())) {
        QFile file(t.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        before = file.readAll();
    }
    try {
        openScoreDatabase(t.path(), key);
        QFAIL("opened");
    } catch (const DbError& e) {
        QCOMPARE(int(e.kind()), kind);
        QVERIFY(!e.message().isEmpty());
        // SQLite's own English messages for this case start with "file is", so the engine's raw
        // text must not reach the user.
        QVERIFY2(!e.message().contains(QStringLiteral("file is")), qPrintable(e.message()));
    }
    // Nothing was created or changed by the failed open.
    QCOMPARE(QFile::exists(t.path()), !before.isEmpty());
    if (!before.isEmpty()) {
        QFile file(t.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares the whole contents, so even a rewritten header or an added page counts as a
        // change.
        QCOMPARE(file.readAll(), before);
    }
}

// Creating over an existing database must throw and leave the marker row as it was. The last check
// makes sure that the refused creation leaves no half-made .new file beside the original.
void TestDatabase::existingFileIsNotOverwritten() {
    TempDatabase t;
    t.db->exec(QStringLiteral("insert into 面试名称 (面试代号, 面试名称) values ('1', '保留')"));
    if (t.onServer())
        QVERIFY_THROWS_EXCEPTION(DbError, createScoreDatabase(t.server->location, QStringLiteral("x"), QString()));
    else
        QVERIFY_THROWS_EXCEPTION(DbError, createScoreDatabase(t.path(), kTestKey, QStringLiteral("x"), QString()));
    QCOMPARE(t.db->scalar(QStringLiteral("select 面试名称 from 面试名称")).toString(), QStringLiteral("保留"));
    QVERIFY(!QFile::exists(t.path() + QStringLiteral(".new")));
}

void TestDatabase::newerSchemaIsRefused() {
    TempDatabase t;
    // One above the version this program knows stands for a database written by a later release.
    // The connection is dropped next so that reopening has to read the stored version.
    t.db->setSchemaVersion(kSchemaVersion + 1);
    t.db.reset();
    QVERIFY_THROWS_EXCEPTION(DbError, t.reopen());
}

// A Data.mdb of the first version gains the receipts, the waiting saves,
// the change journal and the covering marks index when it is opened, keeps its
// rows, and has its ranks made whole (a deleted candidate left a gap).
void TestDatabase::firstVersionIsUpgraded() {
    TempDatabase t;
    KELVOR_FILE_ONLY(t);
    t.db->exec(QStringLiteral("insert into 面试名称 (面试代号, 面试名称) values ('1', '保留')"));
    const QString code = demo::addInterview(*t.db, t.clock.now(), QStringLiteral("旧面试"), 50, 50);
    const QStringList records = demo::addCandidates(*t.db, t.clock, code, QStringLiteral("甲"), 2, {}, {60, 70});
    // Ranks 1 and 3 with nothing at 2 imitate the gap. Marks 90 and 80 fix the right order, so the
    // upgrade must turn the 3 into a 2.
    t.db->exec(QStringLiteral("update 考生得分 set 最后得分=90, 排名=1 where 考生序号=?"), {records[0]});
    t.db->exec(QStringLiteral("update 考生得分 set 最后得分=80, 排名=3 where 考生序号=?"), {records[1]});
    // The order matters. The rows are copied to 旧考生得分 before 考生得分 is dropped, and they come back
    // through select *, which matches by position, so the copy's fourteen columns must stand in
    // the same order as those of the rebuilt table. The version is set to 1 last, which makes the
    // next open run the upgrade from the beginning.
    for (const QString& sql : {QStringLiteral("drop trigger 考生得分_排名科目"), QStringLiteral("drop trigger 评委考生_增_排名科目"),
                               QStringLiteral("drop trigger 评委考生_删_排名科目"), QStringLiteral("drop trigger 评委考生_改_排名科目"),
                               QStringLiteral("drop index 考生得分_排名"), QStringLiteral("drop index 考生得分_总排名"),
                               QStringLiteral("drop index 考生得分_结构排名"), QStringLiteral("drop index 考生得分_结构总排名"),
                               // The results table as the first version made it (this engine
                               // cannot drop a column).
                               QStringLiteral("create table 旧考生得分 as select ") + QString::fromUtf16(kResultsFileColumns) +
                                   QStringLiteral(" from 考生得分"),
                               QStringLiteral("drop table 考生得分"),
                               QStringLiteral("create table 考生得分 (编号 integer primary key autoincrement, "
                                              "面试代号 text(14), 考生序号 text(12), 笔试得分 real, 最后得分 real, 最高分 real, "
                                              "最低分 real, 排名 integer, 总成绩 real, 总排名 integer, 结构得分 real, "
                                              "结构总成绩 real, 结构排名 integer, 结构总排名 integer)"),
                               QStringLiteral("insert into 考生得分 select * from 旧考生得分"),
                               QStringLiteral("drop table 旧考生得分"),
                               QStringLiteral("create index 考生得分_考生 on 考生得分 (面试代号, 考生序号)"),
                               QStringLiteral("drop table 远程录入回执"), QStringLiteral("drop table 待发送成绩"),
                               QStringLiteral("drop table 修改记录"), QStringLiteral("drop index 考官打分_总分"),
                               QStringLiteral("drop table 发布人"), QStringLiteral("drop table 成绩发布"),
                               QStringLiteral("drop table 二次平均系数"), QStringLiteral("pragma user_version=1")})
        t.db->exec(sql);
    t.db.reset();
    // The upgrade happens inside this call; the test starts no separate step for it.
    t.db = openScoreDatabase(t.path(), kTestKey);
    QCOMPARE(t.db->scalar(QStringLiteral("pragma user_version")).toInt(), kSchemaVersion);
    // The result is 4 when each of the four names is present once, so one missing object is enough
    // to fail.
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from sqlite_master where name in "
                                         "('远程录入回执', '待发送成绩', '修改记录', '修改记录_不改')")).toInt(), 4);
    QCOMPARE(t.db->scalar(QStringLiteral("select 面试名称 from 面试名称 where 面试代号='1'")).toString(), QStringLiteral("保留"));
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from sqlite_master where name='考官打分_总分'")).toInt(), 1);
    QCOMPARE(t.db->scalar(QStringLiteral("select 排名 from 考生得分 where 考生序号=?"), {records[1]}).toInt(), 2);
    // Every results row knows its subject, and a later save moves ranks from there.
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from 考生得分 where 排名科目='甲'")).toInt(), 2);
    // The results table gained the raw result, empty: nothing is balanced.
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from 考生得分 where 原始得分 is null")).toInt(), 2);
    // Candidates gained their admission numbers and the rest of the recruitment list's fields, empty.
    for (const QString& column : {QStringLiteral("准考证号"), QStringLiteral("性别"), QStringLiteral("报考单位"),
                                  QStringLiteral("职位代码"), QStringLiteral("身份证号")})
        QVERIFY2(t.db->columnNames(QStringLiteral("评委考生")).contains(column), qPrintable(column));
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from sqlite_master where name='评委考生_准考证号'")).toInt(), 1);
}

// New files have 4 KB pages, marked in their salt; files of 1 KB pages open
// as they are and convert in place, keeping every row, trigger and sequence.
void TestDatabase::pageSizes() {
    TempDatabase t;
    KELVOR_FILE_ONLY(t);
    const QString code = demo::addInterview(*t.db, t.clock.now(), QStringLiteral("页面"), 50, 50);
    demo::addCandidates(*t.db, t.clock, code, QStringLiteral("甲"), 3, {}, {60, 70, 80});
    QFile file(t.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // SQLCipher keeps its salt unencrypted at the start of the file. A mark placed there can be
    // read before the key is used, which is when the page size has to be known, since pages cannot
    // be decrypted without it.
    QCOMPARE(file.read(4), QByteArray("KV4K"));
    file.close();
    QCOMPARE(filePageSize(t.path()), kLargePageSize);
    QCOMPARE(t.db->scalar(QStringLiteral("pragma page_size")).toInt(), kLargePageSize);
    try {
        // Builds a Database directly, without openScoreDatabase, to show that the constructor
        // itself rejects a wrong key and does not leave it to the first query.
        Database wrong(t.path(), QStringLiteral("wrong"));
        QFAIL("a wrong key opened the file");
    } catch (const DbError& e) {
        QCOMPARE(e.kind(), DbError::Kind::NotADatabase);
    }

    // A file as earlier versions wrote it: SQLCipher's own salt and 1 KB pages.
    const QString oldPath = QDir(t.folder()).filePath(QStringLiteral("旧.mdb"));
    // Opening for writing creates the file, and the temporary QFile closes it again at the end of
    // the statement. That leaves zero bytes for the attached database to fill.
    QVERIFY(QFile(oldPath).open(QIODevice::WriteOnly));
    t.db->exec(QStringLiteral("attach database ? as old key ?"), {oldPath, kTestKey});
    // sqlcipher_export copies the schema and the rows but not user_version, which the next
    // statement therefore sets by hand. Left at 0, the copy would not count as a current database
    // when opened.
    t.db->scalar(QStringLiteral("select sqlcipher_export('old')"));
    t.db->exec(QStringLiteral("pragma old.user_version=%1").arg(kSchemaVersion));
    // Releases the copy so that it can be opened as a database of its own.
    t.db->exec(QStringLiteral("detach database old"));
    QCOMPARE(filePageSize(oldPath), kSmallPageSize);
    auto old = openScoreDatabase(oldPath, kTestKey);
    QCOMPARE(old->scalar(QStringLiteral("pragma page_size")).toInt(), kSmallPageSize);
    // Rows, every schema object, the autoincrement sequences and the version.
    auto state = [](Database& db) {
        // Gathers in one list what a conversion could lose without an error: the number of
        // candidates, the names of all schema objects, each autoincrement counter and the schema
        // version. A lost counter could let a used number be given out again.
        Statement st = db.prepare(QStringLiteral(
            "select (select count(*) from 评委考生), (select group_concat(name) from sqlite_master), "
            "(select group_concat(name || seq) from sqlite_sequence)"));
        st.next();
        return QStringList{st.text(0), st.text(1), st.text(2), db.scalar(QStringLiteral("pragma user_version")).toString()};
    };
    const QStringList before = state(*old);
    QCOMPARE(before.first(), QStringLiteral("3"));

    // Works on the open connection, which must stay usable: the following queries go through the
    // same object.
    old->convertToLargePages(kTestKey);
    QCOMPARE(filePageSize(oldPath), kLargePageSize);
    QCOMPARE(old->scalar(QStringLiteral("pragma page_size")).toInt(), kLargePageSize);
    QCOMPARE(state(*old), before);
    // No .4k file may remain beside the database once the conversion is done.
    QVERIFY(!QFile::exists(oldPath + QStringLiteral(".4k")));
    // Opening again from disk shows that the new page size and the rows were really written and do
    // not live only in the converted connection.
    old.reset();
    QCOMPARE(state(*openScoreDatabase(oldPath, kTestKey)), before);
}

void TestDatabase::quotedTextIsStoredVerbatim() {
    TempDatabase t;
    // The name mixes both kinds of quotes, a closing bracket with a drop statement, a comment mark
    // and a line break. As a bound value all of it is plain text; pasted into the statement it
    // would end the string and run as SQL.
    const QString name = QStringLiteral("王\"小\"明'); drop table 评委考生;--\r\n");
    t.db->exec(QStringLiteral("insert into 评委考生 (自动编号, 面试代号, 类别, 姓名) values (?, ?, '考生', ?)"),
               {QStringLiteral("202612120001"), QStringLiteral("\"code\""), name});
    // The lookup binds a value with quotes too, so parameters are tested in a where clause as well
    // as in an insert.
    QCOMPARE(t.db->scalar(QStringLiteral("select 姓名 from 评委考生 where 面试代号=?"), {QStringLiteral("\"code\"")})
                 .toString(),
             name);
}

// Pins the order of columns as well as their names, because values read or copied by position
// would land in the wrong field if a column moved.
void TestDatabase::positionalColumnsKeepTheirOrder() {
    TempDatabase t;
    auto columns = [&](const QString& table) { return t.db->columnNames(table); };
    const QStringList marks = columns(QStringLiteral("考官打分"));
    QCOMPARE(marks.mid(0, 5), (QStringList{QStringLiteral("自动编号"), QStringLiteral("面试代号"),
                                           QStringLiteral("考生序号"), QStringLiteral("评委序号"),
                                           QStringLiteral("面试总分")}));
    // The exact size also catches a column added at the end, which the comparison of the first
    // five would miss.
    QCOMPARE(marks.size(), 5 + kStructureMarkColumns);
    const QStringList items = columns(QStringLiteral("结构得分"));
    QCOMPARE(items.mid(3, 3), (QStringList{QStringLiteral("最后得分"), QStringLiteral("最高分"),
                                           QStringLiteral("最低分")}));
    QCOMPARE(items.size(), 6 + kJudgeMarkColumns);
    const QStringList results = columns(QStringLiteral("考生得分"));
    // The columns exchange files carry, in their order, then the database's own.
    QCOMPARE(results.mid(0, 14).join(QStringLiteral(", ")), QString::fromUtf16(kResultsFileColumns));
    // Columns of the database's own must come after the fourteen, so that adding one leaves the
    // positions of the exchanged columns alone.
    QCOMPARE(results.mid(14), (QStringList{QString::fromUtf16(kRankSubjectColumn), QStringLiteral("原始得分")}));
}

void TestDatabase::transactionRollsBackUnlessCommitted() {
    TempDatabase t;
    {
        // Goes out of scope without a commit, and its destructor must then undo the insert and end
        // the transaction.
        Transaction tx(*t.db);
        t.db->exec(QStringLiteral("insert into 面试名称 (面试代号, 面试名称) values ('1', 'a')"));
    }
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from 面试名称")).toInt(), 0);
    QVERIFY(!t.db->inTransaction());
}

void TestDatabase::loginPassword() {
    TempDatabase t(QStringLiteral("初始密码1"));
    QVERIFY(checkLoginPassword(*t.db, QStringLiteral("初始密码1")));
    // The stored password without its last character, and then an empty one, so a match on the
    // beginning alone cannot pass.
    QVERIFY(!checkLoginPassword(*t.db, QStringLiteral("初始密码")));
    QVERIFY(!checkLoginPassword(*t.db, QString()));
    // The password itself is nowhere in the file.
    QVERIFY(t.db->scalar(QStringLiteral("select count(*) from 登录密码 where 散列 like ?"),
                         {QStringLiteral("%初始密码1%")}).toInt() == 0);
    // A change needs the current password. The check after it shows that the refused change left
    // the old one in force.
    QVERIFY_THROWS_EXCEPTION(DbError, changeLoginPassword(*t.db, QStringLiteral("错"), QStringLiteral("新")));
    QVERIFY(checkLoginPassword(*t.db, QStringLiteral("初始密码1")));
    changeLoginPassword(*t.db, QStringLiteral("初始密码1"), QStringLiteral("新密码"));
    QVERIFY(checkLoginPassword(*t.db, QStringLiteral("新密码")));
    QVERIFY(!checkLoginPassword(*t.db, QStringLiteral("初始密码1")));

    // A password stored by earlier versions (Qt's PBKDF2-HMAC-SHA256) still logs in.
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // The iteration count, 60000, is stored in the row beside the salt and the 32-byte hash, so
    // the check can repeat the derivation with the figures of that row.
    const QByteArray earlier = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, QStringLiteral("旧版密码").toUtf8(),
                                                                  salt, 60000, 32);
    // Removes the current password first, so that only the earlier kind of row can answer the
    // login.
    t.db->exec(QStringLiteral("delete from 登录密码"));
    t.db->exec(QStringLiteral("insert into 登录密码 (盐, 散列, 迭代次数) values (?, ?, ?)"), {salt, earlier, 60000});
    QVERIFY(checkLoginPassword(*t.db, QStringLiteral("旧版密码")));
    // The added space must be refused: passwords are compared as typed, without trimming.
    QVERIFY(!checkLoginPassword(*t.db, QStringLiteral("旧版密码 ")));
}

// A database of version 5 (a file, or a server database made then) gains
// the publication tables and the rooms when it is opened, its data kept.
void TestDatabase::olderVersionsGainTheNewTables() {
    TempDatabase t;
    const QString code = demo::addInterview(*t.db, t.clock.now(), QStringLiteral("面试一"), 60, 40);
    demo::addCandidates(*t.db, t.clock, code, QStringLiteral("甲"), 2);
    // The tables versions 6 and 7 add (the file's engine cannot drop the
    // columns; the first version's test shows them added).
    for (const QString& sql : {QStringLiteral("drop table 发布人"), QStringLiteral("drop table 成绩发布"),
                               QStringLiteral("drop table 二次平均系数")})
        t.db->exec(sql);
    // Comes after the drops, so the next open finds version 5 without the newer tables and has to
    // create them.
    t.db->setSchemaVersion(5);
    t.db.reset();
    t.db = t.reopen();
    QCOMPARE(t.db->schemaVersion(), kSchemaVersion);
    // Rooms start empty and no interview is balanced.
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from 评委考生 where 考场 is null")).toInt(), 2);
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from 面试名称 where 二次平均 is null")).toInt(), 1);
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from 考生得分 where 原始得分 is null")).toInt(), 2);
    // An empty result is not the only point here: the query would throw if the upgrade had not
    // made the table. The same holds for the two queries that follow.
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from 二次平均系数")).toInt(), 0);
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from 成绩发布")).toInt(), 0);
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from 发布人")).toInt(), 0);
    QCOMPARE(t.db->scalar(QStringLiteral("select count(*) from 面试名称")).toInt(), 1);
}

// Starts the tests with a QCoreApplication, so no display is needed. The two slots defined below
// still run, because the class declares them above.
QTEST_GUILESS_MAIN(TestDatabase)
void TestDatabase::statementsInTheServersWords_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("parameters");
    // A bare ? takes the number after the highest one used so far, as in SQLite: b gets $1, c
    // keeps its own 3, and d gets $4. The count is that highest number, 4, although the statement
    // has three markers.
    QTest::newRow("numbered and bare parameters")
        << QStringLiteral("select a from t where b=? and c=?3 and d=?") << QStringLiteral("select a from t where b=$1 and c=$3 and d=$4") << 4;
    // Question marks and type names inside quotes are data or identifiers and must stay. The
    // doubled quote in it''s does not end the string, so the ? after it is still quoted.
    QTest::newRow("quoted text is kept") << QStringLiteral("select '?real', \"integer?\" from t where x='it''s ?'")
                                         << QStringLiteral("select '?real', \"integer?\" from t where x='it''s ?'") << 0;
    // The whole phrase for the key has to be recognised before the single word integer, or the
    // column would lose its identity clause. text(14) loses its length, and integer becomes bigint
    // because SQLite integers hold 64 bits.
    QTest::newRow("types") << QStringLiteral("create table t (编号 integer primary key autoincrement, a text(14), b real, c blob, d integer)")
                           << QStringLiteral("create table t (编号 bigint generated by default as identity primary key, a text, "
                                             "b double precision, c bytea, d bigint)")
                           << 0;
    // Words are replaced only when they stand alone. Chinese characters and underscores count as
    // part of a word, so real评委 and x_integer stay as they are, while the schema temp becomes
    // pg_temp.
    QTest::newRow("names that contain the words") << QStringLiteral("select real评委, 评委real, x_integer from temp.导入记录")
                                                  << QStringLiteral("select real评委, 评委real, x_integer from pg_temp.导入记录") << 0;
    // PostgreSQL has no "begin immediate", so the second word is dropped.
    QTest::newRow("begin") << QStringLiteral("begin immediate") << QStringLiteral("begin") << 0;
    QTest::newRow("ifnull") << QStringLiteral("select ifnull(a, ?)") << QStringLiteral("select coalesce(a, $1)") << 1;
}

void TestDatabase::statementsInTheServersWords() {
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QFETCH(int, parameters);
    const ServerSql translated = toServerSql(sql);
    QCOMPARE(QString::fromUtf8(translated.text), expected);
    QCOMPARE(translated.parameters, parameters);
}

#include "tst_database.moc"
