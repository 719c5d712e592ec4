#include "exchange/CandidateWorkbook.h"
#include "exchange/InterviewExchange.h"
#include "files/Workbook.h"
#include "roster/Roster.h"
#include "scoring/DatabaseCopy.h"
#include "scoring/SecondAveraging.h"
#include "scoring/Tally.h"
#include "store/Database.h"
#include "support/InterviewFixture.h"
#include "support/Refusal.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace kelvor;
using test::InterviewFixture;
using test::refusal;

namespace {

const ChangeSource kHere{QStringLiteral("2026-12-14 09:30:00"), QStringLiteral("本机"), QStringLiteral("保存")};
const QString kPassword = QStringLiteral("R2041kwp5173Mqd");

QString roomOf(Database& db, const QString& record) {
    return db.scalar(QStringLiteral("select coalesce(考场, '') from 评委考生 where 自动编号=?"), {record}).toString();
}

TallyOutcome saveMark(InterviewFixture& f, const QString& record, const QString& mark, const QString& room = {}) {
    TallyRequest rq = f.request(record, {{mark}, {mark}, {mark}});
    rq.change = kHere;
    rq.room = room;
    return tallyCandidate(*f.db, rq);
}

}  // namespace

class TestRooms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rosterAndWorkbookKeepRooms();
    void aSaveOnTheServerNamesItsRoom();
    void archivesCarryRoomsAndRawResults();
};

void TestRooms::rosterAndWorkbookKeepRooms() {
    InterviewFixture f({}, 3);
    const QStringList records = f.candidates(QStringLiteral("甲"), 3);
    // Typed on the roster tab.
    modifyRecord(*f.db, f.code, 60, 40,
                 {records[0], kCandidateKind, QStringLiteral("甲"), 1, QStringLiteral("张三"), QStringLiteral("70"),
                  QStringLiteral(" 一考场 ")},
                 kHere);
    QCOMPARE(loadRoster(*f.db, f.code, kCandidateKind).first().room, QStringLiteral("一考场"));
    QVERIFY(refusal([&] {
                modifyRecord(*f.db, f.code, 60, 40,
                             {records[1], kCandidateKind, QStringLiteral("甲"), 2, QString(), QString(), QString(21, QChar(u'考'))},
                             kHere);
            }).contains(QStringLiteral("考场名称最多20个字")));
    QCOMPARE(roomOf(*f.db, records[1]), QString());

    // From the workbook: a named room is stored, a blank one keeps what is known.
    const QVector<QStringList> rows{
        {QStringLiteral("系统编号"), QStringLiteral("考试科目"), QStringLiteral("面试序号"), QStringLiteral("姓名"),
         QStringLiteral("笔试得分"), QStringLiteral("考场")},
        {records[0], QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("70"), QString()},
        {records[1], QStringLiteral("甲"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("75"), QStringLiteral("二考场")}};
    QCOMPARE(ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, rows), 2);
    QCOMPARE(roomOf(*f.db, records[0]), QStringLiteral("一考场"));
    QCOMPARE(roomOf(*f.db, records[1]), QStringLiteral("二考场"));
    // A workbook made before rooms existed still reads; rooms stay.
    QVector<QStringList> older = rows;
    for (QStringList& row : older) row.removeLast();
    QCOMPARE(ImportCandidateWorkbook(*f.db, f.clock, f.code, 60, 40, older), 2);
    QCOMPARE(roomOf(*f.db, records[1]), QStringLiteral("二考场"));
    // The exported template carries the column.
    const QString path = QDir(f.dir.path()).filePath(QStringLiteral("考生.xlsx"));
    ExportCandidateWorkbook(*f.db, f.code, path);
    const QVector<QStringList> written = readWorkbook(path);
    QCOMPARE(written.first().last(), QStringLiteral("考场"));
    QCOMPARE(written[2].last(), QStringLiteral("二考场"));
}

// A room saving on a shared database names itself as the candidate's room
// when the roster names none, and never overwrites one the roster names.
void TestRooms::aSaveOnTheServerNamesItsRoom() {
    InterviewFixture f({}, 3);
    const QStringList records = f.candidates(QStringLiteral("甲"), 2);
    f.db->exec(QStringLiteral("update 评委考生 set 考场='一考场' where 自动编号=?"), {records[1]});
    saveMark(f, records[0], QStringLiteral("80"), QStringLiteral("三楼"));
    saveMark(f, records[1], QStringLiteral("80"), QStringLiteral("三楼"));
    QCOMPARE(roomOf(*f.db, records[0]), QStringLiteral("三楼"));
    QCOMPARE(roomOf(*f.db, records[1]), QStringLiteral("一考场"));
}

// Room A balances its post and exports it; the candidate its roster puts in
// no room goes out as interviewed in A; the raw results travel too, so room
// B, balancing the same post, reaches the same results instead of balancing
// balanced ones.
void TestRooms::archivesCarryRoomsAndRawResults() {
    InterviewFixture a({}, 3);
    const QStringList records = a.candidates(QStringLiteral("甲"), 4, {60, 60, 60, 60});
    test::TempDatabase b;  // room B starts from a copy of A
    if (b.onServer())
        replaceScoreTables(*b.db, *a.db);
    else {
        b.db.reset();
        QVERIFY(QFile::remove(b.path()));
        QVERIFY(QFile::copy(a.path(), b.path()));
        b.db = openScoreDatabase(b.path(), test::kTestKey);
    }
    const QStringList rooms{QStringLiteral("北"), QStringLiteral("北"), QStringLiteral("南")};
    for (int i = 0; i < 3; ++i) a.db->exec(QStringLiteral("update 评委考生 set 考场=? where 自动编号=?"), {rooms[i], records[i]});
    setBalancingSettings(*a.db, a.code, {true, 1}, kHere);
    setBalancingSettings(*b.db, a.code, {true, 1}, kHere);
    saveMark(a, records[0], QStringLiteral("90"));
    saveMark(a, records[1], QStringLiteral("80"));
    saveMark(a, records[2], QStringLiteral("70"));
    // Candidate 4 has no result yet: balanced by hand. A(北) = 85, A(南) = 70, R = 77.5.
    const SubjectBalance balance = balanceSubject(*a.db, kHere, a.code, QStringLiteral("甲"), {});
    QCOMPARE(balance.rooms[0].coefficient, 0.9118);  // 77.5 / 85
    const double balancedFirst = a.result(records[0], QStringLiteral("最后得分")).toDouble();
    QCOMPARE(balancedFirst, 82.06);  // 90 × 0.9118 = 82.062

    const QString temp = QDir(a.dir.path()).filePath(QStringLiteral("交换"));
    FillExportList(*a.db, a.code, QStringLiteral("甲"));
    const QString archive = ExportInterviewData(*a.db, a.code, QStringLiteral("甲"), QDir(temp).filePath(QStringLiteral("甲.zip")),
                                                QDir(temp).filePath(QStringLiteral("导出")), temp, kPassword,
                                                QStringLiteral("南"));
    QCOMPARE(roomOf(*a.db, records[3]), QString());  // the sender's own roster is not changed
    const QString importFolder = QDir(temp).filePath(QStringLiteral("导入"));
    LoadImportArchive(*b.db, archive, importFolder, temp, kPassword);
    ImportInterviewData(*b.db, importFolder, ImportKind::ClearFirst, kHere);
    QCOMPARE(roomOf(*b.db, records[0]), QStringLiteral("北"));
    QCOMPARE(roomOf(*b.db, records[3]), QStringLiteral("南"));
    // Not every candidate is in here either: B holds the raw results until it balances.
    QCOMPARE(b.db->scalar(QStringLiteral("select 最后得分 from 考生得分 where 考生序号=?"), {records[0]}).toDouble(), 90.0);
    balanceSubject(*b.db, kHere, a.code, QStringLiteral("甲"), {});
    QCOMPARE(b.db->scalar(QStringLiteral("select 最后得分 from 考生得分 where 考生序号=?"), {records[0]}).toDouble(),
             balancedFirst);
    QCOMPARE(b.db->scalar(QStringLiteral("select 原始得分 from 考生得分 where 考生序号=?"), {records[0]}).toDouble(), 90.0);
}

QTEST_GUILESS_MAIN(TestRooms)
#include "tst_rooms.moc"
