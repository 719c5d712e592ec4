/*
 * Checks that interview data survives the trip from one room's database to another's, and that
 * input which must not get in is refused with the expected message. The usual path is to build a
 * sending room, fill its export list, write an encrypted archive, unpack that into a second
 * database's staging list, import it, and compare the rows on both sides. Narrower tests take
 * single stages of that path: table files, archives, folder deletion and row insertion. Backup and
 * restore follow a similar route with a whole database. Each test makes its own databases and
 * temporary folders, so none depends on another having run.
 */
#include "scoring/DatabaseCopy.h"
#include "scoring/Journal.h"
#include "scoring/SecondAveraging.h"
#include "scoring/BalancingJournal.h"
#include "scoring/Ranking.h"
#include "scoring/Tally.h"
#include "exchange/Archive.h"
#include "exchange/InterviewExchange.h"
#include "exchange/JournalHeadFile.h"
#include "scoring/JournalCheck.h"
#include "exchange/TableFile.h"
#include "support/FileBytes.h"
#include "support/InterviewFixture.h"
#include "support/Refusal.h"
#include "support/TempDatabase.h"
#include "tools/DemoData.h"

#include <QFile>
#include <QTest>
#include <QtEndian>
#include <zip.h>

using namespace kelvor;

namespace {
// The time differs from the 09:10:00 given to room A's own save in the round trip, so a journal
// row carried over can be told from one written by the import.
const ChangeSource kImport{QStringLiteral("2026-12-12 09:30:00"), QStringLiteral("本机"), QStringLiteral("导入数据")};
}  // namespace
using kelvor::test::InterviewFixture;
using kelvor::test::refusal;
using kelvor::test::kTestKey;
using kelvor::test::readFile;
using kelvor::test::writeFile;

namespace {

const QString kPassword = QStringLiteral("R2041kwp5173Mqd");


// Turns a result set into one string per row, cells joined by a bar, so two databases compare in a
// single QCOMPARE. Row order counts, so a query that can return several rows needs an "order by".
// Null and empty text both become an empty cell and are not told apart here.
QStringList rowsOf(Database& db, const QString& sql) {
    QStringList rows;
    Statement st = db.prepare(sql);
    while (st.next()) {
        QStringList cells;
        for (int c = 0; c < st.columnCount(); ++c) cells << st.value(c).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Room B made a copy of room A's database, on either engine.
void copyRoom(test::TempDatabase& a, test::TempDatabase& b) {
    // On a server there is no database file to copy, so the tables are replaced through the two
    // open connections.
    if (b.onServer()) {
        replaceScoreTables(*b.db, *a.db);
        return;
    }
    // The connection is closed before its file is removed, and the removal comes before the copy
    // because QFile::copy does not overwrite an existing file. The copied file is then opened
    // under b's own path.
    b.db.reset();
    QVERIFY(QFile::remove(b.path()));
    QVERIFY(QFile::copy(a.path(), b.path()));
    b.db = openScoreDatabase(b.path(), kTestKey);
}

// Room A: an interview with two items, three judges, candidates in two
// subjects; candidate 3 of 甲 has not been interviewed.
struct RoomA : InterviewFixture {
    // Record numbers of the three 甲 candidates in list order: a[0] and a[1] get marks in the
    // constructor, a[2] stays without.
    QStringList a;
    RoomA() : InterviewFixture({40, 60}, 3) {
        a = candidates(QStringLiteral("甲"), 3, {70, 80, 90});
        candidates(QStringLiteral("乙"), 1);
        save(a[0], QVector<QStringList>(3, {QString(), QStringLiteral("8"), QStringLiteral("9")}));
        save(a[1], QVector<QStringList>(3, {QString(), QStringLiteral("7"), QStringLiteral("7")}));
    }
    // The export list must be filled before the export, which works from it. The archive name may
    // be given with or without .zip, so callers have to use the returned path. The working folder
    // lies inside temp.
    QString exportSubject(const QString& archive, const QString& temp) {
        FillExportList(*db, code, QStringLiteral("甲"));
        return ExportInterviewData(*db, code, QStringLiteral("甲"), archive, QDir(temp).filePath(QStringLiteral("Kelvor导出")),
                                   temp, kPassword);
    }
};

// Unpacks an exported archive into another room's staging list; returns the import folder.
QString loadIntoRoom(Database& room, const QString& archive, const QString& temp) {
    // Does the first of two import steps. The caller still has to hand the returned folder to
    // ImportInterviewData, and may change the staging list or the unpacked files in between, as
    // several tests do.
    const QString importFolder = QDir(temp).filePath(QStringLiteral("Kelvor导入"));
    LoadImportArchive(room, archive, importFolder, temp, kPassword);
    return importFolder;
}

}  // namespace

class TestExchange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void archiveRoundTrip();
    void archiveFailures_data();
    void archiveFailures();
    void deleteFolderTreeStaysInside();
    void tableFilesOfBothFormats_data();
    void tableFilesOfBothFormats();
    void exportThenImportIntoANewRoom();
    void appendSkipsCandidatesWithoutMarks();
    void rowsOfAnotherInterviewAreRefused();
    void balancingsTravelWithTheirCandidates();
    void importRefusals_data();
    void importRefusals();
    void removedStagingRowIsNotImported();
    void backupAndRestore();
    void rowsGoInManyToAStatement();
};

// Table files are written in the compact form; files of the first (JSON)
// form are still read; a damaged compact file is refused, never half read.
void TestExchange::tableFilesOfBothFormats_data() {
    // A row marked unreadable must be refused; a readable one must give exactly the two sample
    // rows, whichever format it is in.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable");
    // The sample mixes what a format could easily lose: whole numbers, a fraction, a zero, text
    // made of digits, quotes inside text, and a null rank that must not come back as 0.
    TableFile sample;
    sample.table = QStringLiteral("考生得分");
    sample.columns = {QStringLiteral("编号"), QStringLiteral("考生序号"), QStringLiteral("最后得分"), QStringLiteral("排名")};
    sample.rows = {{QVariant(qint64(1)), QVariant(QStringLiteral("202612130001")), QVariant(85.33), QVariant()},
                   {QVariant(qint64(2)), QVariant(QStringLiteral("王\"小\"明")), QVariant(0.0), QVariant(qint64(3))}};
    const QByteArray compact = tableFileBytes(sample);
    QTest::newRow("compact") << compact << true;
    QTest::newRow("first format") << QByteArray(R"({"table":"考生得分","columns":["编号","考生序号","最后得分","排名"],)"
                                                R"("rows":[[1,"202612130001",85.33,null],[2,"王\"小\"明",0,3]]})")
                                  << true;
    // The last three bytes are missing, so the header still promises two full rows while the data
    // ends inside them.
    QTest::newRow("cut short") << compact.left(compact.size() - 3) << false;
    QTest::newRow("trailing bytes") << compact + QByteArray("x") << false;
    // The count of 2 rows is stored as the bytes 02 00 00 00. Raising the first byte to ff
    // declares 255 rows over data for two. The length 4 is passed explicitly because a plain C
    // string would end at the first zero byte.
    QByteArray huge = compact;
    huge[huge.indexOf(QByteArray("\x02\0\0\0", 4))] = '\xff';  // a row count the data cannot hold
    QTest::newRow("row count too large") << huge << false;
    // Shapes beyond the bounds are refused from the header, before any row is read.
    TableFile wide;
    // 1000 columns by 50 rows is only 50,000 cells, so it is the column limit of 64 that has to
    // refuse this one.
    wide.table = QStringLiteral("考官打分");
    for (int c = 0; c < 1000; ++c) wide.columns << QStringLiteral("列%1").arg(c);
    for (int r = 0; r < 50; ++r) wide.rows << QVector<QVariant>(1000);
    QTest::newRow("a thousand columns") << tableFileBytes(wide) << false;
    TableFile many;
    many.table = QStringLiteral("考官打分");
    // 60 columns stay under the limit of 64, which leaves the limit on cells as the one to be hit:
    // 60 × 1,000,000 is 60 million.
    for (int c = 0; c < 60; ++c) many.columns << QStringLiteral("列%1").arg(c);
    // Written without rows, the file ends with its row count, so the last four bytes can be
    // overwritten in place.
    QByteArray manyCells = tableFileBytes(many);
    qToLittleEndian<quint32>(1000000, manyCells.data() + manyCells.size() - 4);  // 60 million cells declared
    // One zero byte follows for each declared cell, so that the refusal comes from the bound on
    // cells and not from a body that is obviously too short.
    manyCells.append(QByteArray(60000000, '\0'));
    QTest::newRow("cells beyond the bound") << manyCells << false;
}

void TestExchange::tableFilesOfBothFormats() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    if (!readable) {
        const QString got = refusal([&] { tableFileFrom(bytes, QStringLiteral("ksdf.dat")); });
        // Damage and exceeded bounds are worded differently, so either wording passes here; the
        // two rows made to hit a particular bound are then held to that bound's own text.
        QVERIFY2(got.startsWith(QStringLiteral("文件已损坏")) || got.contains(QStringLiteral("不能导入")), qPrintable(got));
        if (QByteArray(QTest::currentDataTag()) == "a thousand columns") QVERIFY(got.contains(QStringLiteral("列数超过64")));
        if (QByteArray(QTest::currentDataTag()) == "cells beyond the bound") QVERIFY(got.contains(QStringLiteral("单元格超过")));
        return;
    }
    // A file read and written again is the same file.
    if (bytes.startsWith("KVTB")) QCOMPARE(tableFileBytes(tableFileFrom(bytes, QStringLiteral("ksdf.dat"))), bytes);
    // From here both formats must yield the same values. The rewrite check above covers the
    // compact form alone, since tableFileBytes writes that form even for data read from JSON.
    const TableFile file = tableFileFrom(bytes, QStringLiteral("ksdf.dat"));
    QCOMPARE(file.table, QStringLiteral("考生得分"));
    QCOMPARE(file.rows.size(), 2);
    QCOMPARE(file.rows[0][1].toString(), QStringLiteral("202612130001"));
    QCOMPARE(file.rows[0][2].toDouble(), 85.33);
    // An unranked candidate has to stay null; read as 0 it would look like a rank.
    QVERIFY(file.rows[0][3].isNull());
    QCOMPARE(file.rows[1][1].toString(), QStringLiteral("王\"小\"明"));
    QCOMPARE(file.rows[1][3].toLongLong(), 3);
}

void TestExchange::archiveRoundTrip() {
    QTemporaryDir dir;
    // The Chinese file name checks that entry names keep their characters through the zip.
    const QString a = QDir(dir.path()).filePath(QStringLiteral("一.dat"));
    const QString b = QDir(dir.path()).filePath(QStringLiteral("b.dat"));
    QVERIFY(writeFile(a, QByteArray("first file ") + QByteArray(5000, 'x')));
    // An empty file must come out as a file too, not be dropped for having no content.
    QVERIFY(writeFile(b, QByteArray()));
    // The folder "out" does not exist yet, so packing has to create it; the same goes for "in"
    // when unpacking.
    const QString archive = QDir(dir.path()).filePath(QStringLiteral("out/交换.zip"));
    packArchive(archive, {a, b}, kPassword);
    QVERIFY(!readFile(archive).contains("first file"));  // encrypted
    const QString target = QDir(dir.path()).filePath(QStringLiteral("in"));
    unpackArchive(archive, target, kPassword);
    QCOMPARE(readFile(QDir(target).filePath(QStringLiteral("一.dat"))), readFile(a));
    QVERIFY(QFile::exists(QDir(target).filePath(QStringLiteral("b.dat"))));
    // A pattern that matches no file counts as a failure and is reported through the return value.
    QVERIFY(!CallArchiver(true, QDir(dir.path()).filePath(QStringLiteral("empty/*")), archive, kPassword));
}

// The situation picks how the archive is prepared in the test; the message is a part of the
// refusal text, which may also hold a path or other details.
void TestExchange::archiveFailures_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << QStringLiteral("password") << QStringLiteral("压缩文件的密码不对");
    QTest::newRow("missing archive") << QStringLiteral("missing") << QStringLiteral("压缩文件丢失：");
    QTest::newRow("not an archive") << QStringLiteral("garbage") << QStringLiteral("压缩文件已损坏");
    QTest::newRow("entry leaving the folder") << QStringLiteral("escape") << QStringLiteral("不允许的文件名");
    QTest::newRow("not encrypted") << QStringLiteral("plain") << QStringLiteral("没有加密，不是本系统生成的压缩文件");
    QTest::newRow("zip bomb") << QStringLiteral("bomb") << QStringLiteral("解压后比压缩时大200倍以上");
    QTest::newRow("too many entries") << QStringLiteral("many") << QStringLiteral("超过64个");
}

void TestExchange::archiveFailures() {
    QFETCH(QString, situation);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString archive = QDir(dir.path()).filePath(QStringLiteral("x.zip"));
    const QString file = QDir(dir.path()).filePath(QStringLiteral("data.dat"));
    QVERIFY(writeFile(file, "content"));
    // The "escape" case starts from a properly packed archive and has its entry renamed later. For
    // "missing" no branch below applies, so no archive is ever written.
    if (situation == QStringLiteral("password") || situation == QStringLiteral("escape"))
        packArchive(archive, {file}, kPassword);
    if (situation == QStringLiteral("garbage")) writeFile(archive, QByteArray(300, 'z'));
    if (situation == QStringLiteral("plain") || situation == QStringLiteral("many")) {
        // Written by another tool: no password (plain), or far more files than an exchange has.
        int error = 0;
        zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        QVERIFY(za);
        // 65 entries is one more than the 64 allowed.
        for (int i = 0; i < (situation == QStringLiteral("many") ? 65 : 1); ++i) {
            // The bytes are static because libzip keeps only the pointer and reads it when the
            // archive is closed; the final 0 in zip_source_buffer tells it not to free them.
            static const char content[] = "content";
            zip_source_t* source = zip_source_buffer(za, content, sizeof content - 1, 0);
            const zip_int64_t index = zip_file_add(za, qPrintable(QStringLiteral("f%1.dat").arg(i)), source, 0);
            // These entries are encrypted like real ones, so their number is what gets refused and
            // not a lack of encryption. The "plain" case leaves this out on purpose.
            if (situation == QStringLiteral("many"))
                zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_AES_256, kPassword.toUtf8().constData());
        }
        // zip_close is where libzip writes the archive, so its result decides whether there is
        // anything to test.
        QCOMPARE(zip_close(za), 0);
    }
    // 64 MiB divided by 200 is about 328 KiB; zeros pack to less than that, which takes the
    // archive over the allowed ratio.
    if (situation == QStringLiteral("bomb")) {
        writeFile(file, QByteArray(64 * 1024 * 1024, '\0'));  // packs to a few hundred KB
        packArchive(archive, {file}, kPassword);
    }
    if (situation == QStringLiteral("escape")) {
        int error = 0;
        zip_t* za = zip_open(QFile::encodeName(archive).constData(), 0, &error);
        QVERIFY(za);
        // Entry 0 is the only one. Its content stays encrypted under the right password, so the
        // name alone is left to object to.
        zip_file_rename(za, 0, "../evil.dat", 0);
        zip_close(za);
    }
    const QString password = situation == QStringLiteral("password") ? QStringLiteral("another") : kPassword;
    // The target lies two levels down so that "../evil.dat" would land in "in", still within the
    // temporary folder, where the check below can look for it.
    const QString target = QDir(dir.path()).filePath(QStringLiteral("in/deeper"));
    const QString got = refusal([&] { unpackArchive(archive, target, password); });
    QVERIFY2(got.contains(message), qPrintable(got));
    QVERIFY(!QFile::exists(QDir(dir.path()).filePath(QStringLiteral("in/evil.dat"))));
    // Listing a folder that does not exist also gives an empty list, so this holds whether the
    // refusal came before or after the target was created.
    QCOMPARE(QDir(target).entryList(QDir::Files), QStringList());  // nothing left half-unpacked
}

void TestExchange::deleteFolderTreeStaysInside() {
    QTemporaryDir temp;
    const QString work = QDir(temp.path()).filePath(QStringLiteral("Kelvor导入"));
    QDir().mkpath(work + QStringLiteral("/sub/deep"));
    QVERIFY(writeFile(work + QStringLiteral("/sub/deep/a.dat"), "x"));
    QTemporaryDir outside;
    QVERIFY(writeFile(QDir(outside.path()).filePath(QStringLiteral("keep.dat")), "x"));
    // The second argument is the folder that deletion must stay below. A path elsewhere is left
    // alone, and so is the boundary folder itself in the next call; only work, which lies under
    // it, is removed with its subfolders.
    DeleteFolderTree(outside.path(), temp.path());
    DeleteFolderTree(temp.path(), temp.path());
    QVERIFY(QFile::exists(QDir(outside.path()).filePath(QStringLiteral("keep.dat"))));
    QVERIFY(QFileInfo::exists(work));
    DeleteFolderTree(work, temp.path());
    QVERIFY(!QFileInfo::exists(work));
    DeleteFolderTree(work, temp.path());  // already gone: nothing happens
}

void TestExchange::exportThenImportIntoANewRoom() {
    RoomA a;
    // Candidates from a recruitment list travel with their admission numbers (compared below with every column).
    a.db->exec(QStringLiteral("update 评委考生 set 准考证号='1010'||序号, 性别='女', 报考单位='市局', 职位代码='01' "
                              "where 类别='考生'"));
    // One journalled change in room A travels with the subject.
    {
        // This is a second save for a[1], now with a change source, so it is journalled. The save
        // in RoomA's constructor left no journal row, which is why the history at the end has
        // exactly two entries: this one and the import's.
        TallyRequest rq = a.request(a.a[1], QVector<QStringList>(3, {QString(), QStringLiteral("8"), QStringLiteral("8")}));
        rq.change = ChangeSource{QStringLiteral("2026-12-12 09:10:00"), QStringLiteral("本机"), QStringLiteral("保存")};
        tallyCandidate(*a.db, rq);
    }
    QTemporaryDir temp;
    const QString archive = a.exportSubject(QDir(temp.path()).filePath(QStringLiteral("甲科目")), temp.path());
    QVERIFY(archive.endsWith(QStringLiteral("甲科目.zip")));
    // The export removes its working folder, so no unencrypted table files stay behind in temp.
    QVERIFY(!QFileInfo::exists(QDir(temp.path()).filePath(QStringLiteral("Kelvor导出"))));
    // The archive carries the sending room's journal head; the wrong password reads nothing.
    QCOMPARE(readArchiveJournalHead(archive, kPassword), std::optional<JournalHead>(currentJournalHead(*a.db)));
    QCOMPARE(refusal([&] { readArchiveJournalHead(archive, QStringLiteral("不对")); }),
             QStringLiteral("压缩文件的密码不对，无法读取：") + archive);

    test::TempDatabase b;
    const QString importFolder = loadIntoRoom(*b.db, archive, temp.path());
    // All three candidates are staged, including the one without marks.
    QCOMPARE(loadStagingList(*b.db).size(), 3);
    const ImportSubject subject = readImportSubject(importFolder);
    QCOMPARE(subject.subject, QStringLiteral("甲"));
    QCOMPARE(subject.interviewName, QStringLiteral("测试面试"));
    // The interview is returned because this room did not have it and it had to be added. Where
    // the room already holds it, as in the append test, the result is empty.
    const std::optional<InterviewInfo> added = ImportInterviewData(*b.db, importFolder, ImportKind::ClearFirst, kImport);
    QVERIFY(added);
    QCOMPARE(added->code, a.code);
    // Rows of subject 乙 are left out on both sides, since only 甲 was exported. The mark and result
    // queries name their columns and skip the row number, which each database gives out for
    // itself.
    for (const QString& sql :
         {QStringLiteral("select * from 面试名称"), QStringLiteral("select * from 结构字段 order by 序号"),
          QStringLiteral("select * from 评委考生 where 考试科目<>'乙' order by 自动编号"),
          QStringLiteral("select 面试代号, 考生序号, 评委序号, 面试总分, 结构1, 结构2 from 考官打分 where 考生序号 in "
                         "(select 自动编号 from 评委考生 where 考试科目='甲') order by 考生序号, 评委序号"),
          QStringLiteral("select 面试代号, 考生序号, 笔试得分, 最后得分, 排名, 总成绩, 总排名, 结构得分 from 考生得分 "
                         "where 考生序号 in (select 自动编号 from 评委考生 where 考试科目='甲') order by 考生序号"),
          QStringLiteral("select 面试代号, 考生序号, 最后得分, 评委1 from 结构得分 order by 自动编号")})
        QCOMPARE(rowsOf(*b.db, sql), rowsOf(*a.db, sql));
    // The carried row keeps its time and its resulting values but gets a prefix on its source,
    // showing that the change was made in another room. The receiving room's own import row comes
    // after it.
    const QVector<JournalRow> carried = candidateHistory(*b.db, a.code, a.a[1]);
    QCOMPARE(carried.size(), 2);
    QCOMPARE(carried[0].change.source, QStringLiteral("其他考场：本机"));
    QCOMPARE(carried[0].change.time, QStringLiteral("2026-12-12 09:10:00"));
    QCOMPARE(carried[0].after, candidateHistory(*a.db, a.code, a.a[1]).first().after);
    QCOMPARE(carried[1].change.operation, QStringLiteral("导入数据"));
    // Each imported candidate that brought marks or results is journalled in the receiving room.
    QCOMPARE(b.db->scalar(QStringLiteral("select count(*) from 修改记录 where 操作='导入数据'")).toInt(),
             a.db->scalar(QStringLiteral("select count(*) from 考生得分 where 考生序号 in "
                                         "(select 自动编号 from 评委考生 where 考试科目='甲')")).toInt());
    // Carried rows are joined into the receiving journal's hash chain, so the chain must still
    // verify from start to end.
    QCOMPARE(firstBrokenJournalRow(*b.db), std::nullopt);
}

void TestExchange::appendSkipsCandidatesWithoutMarks() {
    RoomA a;
    QTemporaryDir temp;
    const QString archive = a.exportSubject(QDir(temp.path()).filePath(QStringLiteral("x.zip")), temp.path());
    // Room B holds the same interview; its candidate 3 was interviewed there.
    test::TempDatabase b;
    // The copy is taken after the export and before candidate 3 is marked, so the rooms differ
    // only in that candidate.
    copyRoom(a, b);
    Statement st = b.db->prepare(QStringLiteral("select 自动编号 from 评委考生 where 考试科目='甲' and 序号=3"));
    QVERIFY(st.next());
    const QString third = st.text(0);
    // Nine on both items gives 36 + 54 = 90 under weights 40 and 60, the score looked for after
    // the import.
    TallyRequest rq{a.code, third, QVector<QStringList>(3, {QString(), QStringLiteral("9"), QStringLiteral("9")}),
                    {40, 60}, 60, 40, std::nullopt};
    tallyCandidate(*b.db, rq);

    const QString importFolder = QDir(temp.path()).filePath(QStringLiteral("Kelvor导入"));
    LoadImportArchive(*b.db, archive, importFolder, temp.path(), kPassword);
    // Nothing is returned because the interview was already here.
    QVERIFY(!ImportInterviewData(*b.db, importFolder, ImportKind::ReplaceOrAppend, kImport));
    // Candidate 3 had no marks in room A: room B keeps its own 90 for it, and the ranks follow.
    QCOMPARE(b.db->scalar(QStringLiteral("select 最后得分 from 考生得分 where 考生序号=?"), {third}).toDouble(), 90.0);
    // Rank 1 shows that ranks were worked out again over the imported and the local candidates
    // together.
    QCOMPARE(b.db->scalar(QStringLiteral("select 总排名 from 考生得分 where 考生序号=?"), {third}).toInt(), 1);
    QCOMPARE(b.db->scalar(QStringLiteral("select count(*) from 考官打分 where 考生序号=?"), {third}).toInt(), 3);
    // The candidates brought again replaced their rows: none is there twice.
    for (const QString& table : {QStringLiteral("评委考生"), QStringLiteral("考生得分")})
        QCOMPARE(b.db->scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt(),
                 a.db->scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt());
    // Looks for a judge and candidate pair that occurs more than once, which the totals compared
    // above do not cover for marks.
    QCOMPARE(b.db->scalar(QStringLiteral("select count(*) from (select 考生序号, 评委序号 from 考官打分 "
                                         "group by 考生序号, 评委序号 having count(*) > 1) as 重复")).toInt(),
             0);
}

void TestExchange::importRefusals_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("other name, same code") << QStringLiteral("name") << QStringLiteral("面试名称或占分比不匹配，无法导入。");
    QTest::newRow("fewer judges here") << QStringLiteral("judges")
                                       << QStringLiteral("导入的面试名称测试面试的评委数大于当前的评委数，请增加1个评委后再试！");
    QTest::newRow("raw result out of range") << QStringLiteral("raw")
                                             << QStringLiteral("导入文件中的面试原始成绩“1e+300”不在0到100之间，无法导入。");
}

void TestExchange::importRefusals() {
    QFETCH(QString, change);
    QFETCH(QString, message);
    RoomA a;
    QTemporaryDir temp;
    const QString archive = a.exportSubject(QDir(temp.path()).filePath(QStringLiteral("x.zip")), temp.path());
    test::TempDatabase b;
    copyRoom(a, b);
    // The code stays the same while the name changes, so the interview is found but does not
    // match.
    if (change == QStringLiteral("name")) b.db->exec(QStringLiteral("update 面试名称 set 面试名称='另一个面试'"));
    // This leaves two judges against three in the archive, hence the request to add one.
    if (change == QStringLiteral("judges"))
        b.db->exec(QStringLiteral("delete from 评委考生 where 类别='评委' and 序号=3"));
    const QString importFolder = QDir(temp.path()).filePath(QStringLiteral("Kelvor导入"));
    LoadImportArchive(*b.db, archive, importFolder, temp.path(), kPassword);
    // The file is written after loading, because it has to lie among the unpacked files that the
    // import reads.
    if (change == QStringLiteral("raw")) {
        // A balanced candidate's raw result, as a damaged or hostile archive might carry it.
        TableFile raws;
        raws.table = QStringLiteral("原始得分");
        raws.columns = {QStringLiteral("考生序号"), QStringLiteral("原始得分")};
        raws.rows = {{QVariant(a.a[0]), QVariant(1e300)}};
        saveTableFile(raws, QDir(importFolder).filePath(QStringLiteral("ycdf.dat")));
    }
    // ClearFirst deletes before it writes, so a refusal that came too late would show up as
    // missing rows. The snapshot proves that the refusal left them as they were.
    const QStringList before = rowsOf(*b.db, QStringLiteral("select * from 评委考生 order by 自动编号"));
    QCOMPARE(refusal([&] { ImportInterviewData(*b.db, importFolder, ImportKind::ClearFirst, kImport); }), message);
    QCOMPARE(rowsOf(*b.db, QStringLiteral("select * from 评委考生 order by 自动编号")), before);
}

void TestExchange::removedStagingRowIsNotImported() {
    RoomA a;
    QTemporaryDir temp;
    const QString archive = a.exportSubject(QDir(temp.path()).filePath(QStringLiteral("x.zip")), temp.path());
    test::TempDatabase b;
    const QString importFolder = loadIntoRoom(*b.db, archive, temp.path());
    // The first staging row is a[0]. Its rows are still in the unpacked table files, so what keeps
    // it out of the import is the staging list alone.
    deleteStagingRow(*b.db, loadStagingList(*b.db).first().id);
    ImportInterviewData(*b.db, importFolder, ImportKind::ClearFirst, kImport);
    QCOMPARE(b.db->scalar(QStringLiteral("select count(*) from 评委考生 where 类别='考生'")).toInt(), 2);
    QCOMPARE(b.db->scalar(QStringLiteral("select count(*) from 考官打分 where 考生序号=?"), {a.a[0]}).toInt(), 0);
}

void TestExchange::backupAndRestore() {
    RoomA a;
    QTemporaryDir temp;
    // The fixture's clock stands at 2026-12-12 09:30:00, which gives the 20261212093000 in the
    // file name.
    const QString backup = BackupBeforeImport(*a.db, a.folder(), a.clock, kPassword, kTestKey);
    QVERIFY(backup.endsWith(QStringLiteral("备份数据/20261212093000备份.zip")));
    const std::optional<JournalHead> head = readArchiveJournalHead(backup, kPassword);
    QCOMPARE(head, std::optional<JournalHead>(currentJournalHead(*a.db)));
    // Stands in for lost data; the restore must bring the rows back from the archive.
    a.db->exec(QStringLiteral("delete from 考生得分"));
    const QString restoreFolder = QDir(temp.path()).filePath(QStringLiteral("Kelvor恢复"));
    RestoreBackup(*a.db, kTestKey, backup, restoreFolder, temp.path(), kPassword);
    // Three candidates of 甲 and one of 乙: a results row exists even for those without marks.
    QCOMPARE(a.db->scalar(QStringLiteral("select count(*) from 考生得分")).toInt(), 4);
    // The restored journal reaches the backup's head, its chain whole.
    const JournalCheckResult restored = checkJournal(*a.db, {{*head, QStringLiteral("备份")}});
    // Three separate conditions: the journal still contains the backup's head, no link of the
    // chain is broken, and no keyed row was left that could not be verified.
    QVERIFY(restored.anchorFindings.isEmpty() && !restored.firstBroken && restored.unverifiedKeyedRows == 0);

    // An archive without a database, or with one this installation cannot open, changes nothing.
    const QString other = QDir(temp.path()).filePath(QStringLiteral("other.zip"));
    // The entry is a file of 4096 equal bytes, which cannot be opened as a database.
    const QString stray = QDir(temp.path()).filePath(QStringLiteral("Data.mdb"));
    QVERIFY(writeFile(stray, QByteArray(4096, 'q')));
    packArchive(other, {stray}, kPassword);
    QCOMPARE(readArchiveJournalHead(other, kPassword), std::nullopt);  // from before heads
    const QString failed = QStringLiteral("恢复数据失败，确认是备份文件吗？请重试！");
    QCOMPARE(refusal([&] { RestoreBackup(*a.db, kTestKey, other, restoreFolder, temp.path(), kPassword); }), failed);
    // The count also shows that the database is still open and usable after the failed restore.
    QCOMPARE(a.db->scalar(QStringLiteral("select count(*) from 考生得分")).toInt(), 4);
}

// An archive whose mark rows were edited to name another interview would
// overwrite that interview's candidates: it is refused whole.
void TestExchange::rowsOfAnotherInterviewAreRefused() {
    RoomA a;
    QTemporaryDir temp;
    const QString archive = a.exportSubject(QDir(temp.path()).filePath(QStringLiteral("甲科目")), temp.path());
    test::TempDatabase b;
    const QString importFolder = loadIntoRoom(*b.db, archive, temp.path());
    const QString marksFile = QDir(importFolder).filePath(QStringLiteral("kgdf.dat"));
    const TableFile marks = loadTableFile(marksFile);
    TableFile edited{marks.table, marks.columns, {}};
    for (QVector<QVariant> row : marks.rows) {
        // Only the first row is changed, as edited is empty just once. One foreign row among valid
        // ones must be enough to refuse the whole import. The loop copies each row, so marks
        // itself stays as loaded.
        if (edited.rows.isEmpty()) row[marks.column(QStringLiteral("面试代号"))] = QStringLiteral("20990101000000");
        edited.rows << row;
    }
    saveTableFile(edited, marksFile);
    const QString got = refusal([&] { ImportInterviewData(*b.db, importFolder, ImportKind::ClearFirst, kImport); });
    QCOMPARE(got, QStringLiteral("导入文件中有不属于面试“测试面试”的记录（考官打分），无法导入。"));
    // Room B started empty, so a count of 0 shows that not even the interview was added before the
    // refusal.
    QCOMPARE(b.db->scalar(QStringLiteral("select count(*) from 面试名称")).toInt(), 0);
}

// A room that balanced its subject exports the balancing beside its
// candidates' rows: the receiving room's journal check stays clean, also
// when the same archive is imported again and writes no row of its own.
void TestExchange::balancingsTravelWithTheirCandidates() {
    RoomA a;
    // Saved as the day saves them, each journalled.
    const QStringList marks{QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6")};
    for (int i = 0; i < 3; ++i) {
        TallyRequest rq = a.request(a.a[i], QVector<QStringList>(3, {QString(), marks[i], QStringLiteral("6")}));
        rq.change = kImport;
        tallyCandidate(*a.db, rq);
    }
    // The candidates are split over two rooms, one against two, before balancing is switched on,
    // so there is something to balance between.
    a.db->exec(QStringLiteral("update 评委考生 set 考场='一考场' where 自动编号=?"), {a.a[0]});
    a.db->exec(QStringLiteral("update 评委考生 set 考场='二考场' where 自动编号 in (?, ?)"), {a.a[1], a.a[2]});
    setBalancingSettings(*a.db, a.code, {true, 1}, kImport);
    // Without this a clean check would prove nothing, as there might be no balancing at all. Room
    // A is then checked before the export, so that a later finding can only stem from the
    // transfer.
    QVERIFY(!balancingRowsAfter(*a.db, a.code, 0).isEmpty());
    QVERIFY2(checkJournal(*a.db).clean(), qPrintable(checkJournal(*a.db).report()));
    QTemporaryDir temp;
    const QString archive = a.exportSubject(QDir(temp.path()).filePath(QStringLiteral("甲科目")), temp.path());
    test::TempDatabase b;
    // The second round imports the same archive over the first one's rows, when the journal
    // already holds everything the archive brings.
    for (int round = 0; round < 2; ++round) {
        const QString importFolder = loadIntoRoom(*b.db, archive, temp.path());
        ImportInterviewData(*b.db, importFolder, ImportKind::ClearFirst, kImport);
        QVERIFY(!balancingRowsAfter(*b.db, a.code, 0).isEmpty());
        const JournalCheckResult check = checkJournal(*b.db);
        QVERIFY2(check.clean(), qPrintable(QStringLiteral("round %1: ").arg(round) + check.report()));
    }
}

// The macro needs only the class declaration, so the slot defined below it still runs with the
// others.
QTEST_GUILESS_MAIN(TestExchange)
// Rows in full statements of many and a remainder one by one, in order,
// each value where it belongs, and the results rows told their subject.
void TestExchange::rowsGoInManyToAStatement() {
    test::TempDatabase t;
    const QString code = demo::addInterview(*t.db, t.clock.now(), QStringLiteral("多行"), 50, 50);
    QList<QVector<QVariant>> roster, results;
    for (int i = 0; i < 257; ++i) {
        // Padding to four digits gives R0000 to R0256.
        const QString record = QStringLiteral("R%1").arg(i, 4, 10, QLatin1Char('0'));
        // The name holds both kinds of quote, so it comes back intact only if values are not
        // pasted raw into the SQL. The last value is null.
        roster << QVector<QVariant>{record, code, QStringLiteral("考生"), QStringLiteral("甲"), i + 1,
                                    QStringLiteral("王'%1\"").arg(i), QVariant()};
        // Every row starts with the same 999, yet the read-back, sorted by 编号, expects insertion
        // order, so that order cannot come from this value. No subject is given here either; it
        // has to be found through the candidate's record.
        results << QVector<QVariant>{999, code, record, 60 + i % 30, 70.5 + i};
    }
    Transaction tx(*t.db);
    QVector<qsizetype> reported;
    // The roster goes in first because the results rows take their subject from it. The callback
    // reports the rows done before each statement, so it starts at 0 and ends at 256, never 257.
    RowInserter(*t.db, QStringLiteral("评委考生"), false).insertAll(roster, [&](qsizetype done) { reported << done; });
    RowInserter(*t.db, QStringLiteral("考生得分"), true).insertAll(results);
    tx.commit();
    // Two statements of 100 rows (7 values each), then the last 57 one by one.
    QVector<qsizetype> expected{0, 100};
    for (qsizetype done = 200; done < 257; ++done) expected << done;
    QCOMPARE(reported, expected);
    Statement st = t.db->prepare(QStringLiteral(
        "select r.自动编号, r.序号, r.姓名, s.笔试得分, s.最后得分, s.排名科目 from 评委考生 r join 考生得分 s "
        "on s.考生序号=r.自动编号 where r.类别='考生' order by s.编号"));
    int i = 0;
    while (st.next()) {
        QCOMPARE(st.text(0), roster[i][0].toString());
        QCOMPARE(st.integer(1), i + 1);
        QCOMPARE(st.text(2), roster[i][5].toString());
        QCOMPARE(st.real(4), 70.5 + i);
        QCOMPARE(st.text(5), QStringLiteral("甲"));
        ++i;
    }
    // Without this count an empty or shortened result would pass, as the loop would simply compare
    // fewer rows.
    QCOMPARE(i, 257);
}

#include "tst_exchange.moc"
