/*
 * Moves one subject's interview data between rooms as a password-protected archive of table files,
 * and backs up and restores the whole database around that. The staging table 导入导出 steers both
 * directions: it is filled from the roster or from an unpacked archive, and the candidates still
 * in it decide what is exported or imported. LoadImportArchive must run before
 * ImportInterviewData, since it unpacks the folder the import reads. The import then checks the
 * files, replaces rows, ranks the subject and journals the changes in one transaction. Refusals
 * are thrown as DbError with a message for the person.
 */
#include "exchange/InterviewExchange.h"

#include "scoring/BalancingJournal.h"

#include "store/Clock.h"
#include "store/WorkProgress.h"
#include "store/Database.h"
#include "store/Schema.h"
#include "scoring/CandidateState.h"
#include "scoring/Journal.h"
#include "scoring/Marks.h"
#include "scoring/Ranking.h"
#include "scoring/SecondAveraging.h"
#include "scoring/DatabaseCopy.h"
#include "scoring/ScoreFile.h"
#include "exchange/Archive.h"
#include "exchange/JournalHeadFile.h"
#include "exchange/TableFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <cstdio>

namespace kelvor {

namespace {

DbError refused(const QString& text) { return DbError(text, DbError::Kind::Refused); }

QString fileIn(const QString& folder, const char* name) { return QDir(folder).filePath(QString::fromLatin1(name)); }

// A staging-list membership test that SQL statements can use.
const QString kListed = QStringLiteral("(select 考生序号 from 导入导出)");

// A mark counts when it rounds to at least 1: 0.5 rounds to 1 and counts, 0.4 rounds to 0 and does
// not. Null or non-numeric values convert to 0, so a candidate without a result does not count
// either.
bool counts(const QVariant& mark) { return std::lround(mark.toDouble()) >= 1; }

}  // namespace

// Rows come back in 编号 order, and that number is the id deleteStagingRow takes.
QVector<StagingRow> loadStagingList(Database& db) {
    Statement st = db.prepare(QStringLiteral("select 编号, 面试名称, 考试科目, 序号, 姓名 from 导入导出 order by 编号"));
    QVector<StagingRow> rows;
    while (st.next()) rows.push_back({st.integer(0), st.text(1), st.text(2), int(st.integer(3)), st.text(4)});
    return rows;
}

// Takes one row off the staging list alone; the candidate's roster, marks and results stay stored.
// Export and import both look candidates up in this list, so the removed one is left out of
// whichever runs next.
void deleteStagingRow(Database& db, qint64 id) { db.exec(QStringLiteral("delete from 导入导出 where 编号=?"), {id}); }

void clearStagingList(Database& db) { db.exec(QStringLiteral("delete from 导入导出")); }

// Clearing and refilling share one transaction, so a failed insert leaves the former list in
// place. The roster is joined to 面试名称, hence an interview without a row there gives an empty list,
// which ExportInterviewData refuses. The roster's 自动编号 becomes 考生序号 here, the key that the mark
// and result tables use.
void FillExportList(Database& db, const QString& code, const QString& subject) {
    Transaction tx(db);
    db.exec(QStringLiteral("delete from 导入导出"));
    db.exec(QStringLiteral("insert into 导入导出 (面试代号, 面试名称, 考生序号, 考试科目, 序号, 姓名) "
                           "select distinct r.面试代号, m.面试名称, r.自动编号, r.考试科目, r.序号, r.姓名 "
                           "from 评委考生 r, 面试名称 m where m.面试代号=r.面试代号 and r.面试代号=? and "
                           "r.类别='考生' and r.考试科目=? order by r.考试科目, r.序号"),
            {code, subject});
    tx.commit();
}

// Writes one table file per table into the working folder, then packs the folder. FillExportList
// must have filled the staging list for the same subject, because candidates, marks and results
// are all picked through it. Returns the path actually written, which may have gained ".zip".
QString ExportInterviewData(Database& db, const QString& code, const QString& subject, const QString& archive,
                            const QString& exportFolder, const QString& temporaryFolder, const QString& password,
                            const QString& room) {
    // The archiver later takes every file in this folder, so leftovers of an earlier export would
    // travel along if it were not emptied first.
    DeleteFolderTree(exportFolder, temporaryFolder);
    QDir().mkpath(exportFolder);
    // The destructor removes the working folder on each way out, the refusals thrown below
    // included, so unpacked personal data does not stay in the temporary folder.
    struct Cleanup {
        QString folder, parent;
        ~Cleanup() { DeleteFolderTree(folder, parent); }
    } cleanup{exportFolder, temporaryFolder};

    const TableFile staging = selectTable(db, QStringLiteral("导入导出"), QStringLiteral("select * from 导入导出"), {});
    if (staging.rows.isEmpty()) throw refused(QStringLiteral("当前没有需要导出的数据资料。"));
    // The staging list itself goes into the archive: LoadImportArchive reads dldc.dat to show the
    // receiving person which candidates are inside.
    saveTableFile(staging, fileIn(exportFolder, "dldc.dat"));
    {
        Transaction tx(db);
        // The roster's 面试得分 is refreshed from the results before the candidates are read below. An
        // import in append mode decides by this column whether a candidate is taken, so an old
        // value would skip or take the wrong ones. A candidate without a results row gets null
        // here, which does not count as a result.
        db.exec(QStringLiteral("update 评委考生 set 面试得分=(select s.最后得分 from 考生得分 s where "
                               "s.考生序号=评委考生.自动编号 and s.面试代号=评委考生.面试代号) "
                               "where 面试代号=? and 类别='考生'"),
                {code});
        tx.commit();
    }
    // All judges of the interview are exported, not just those with marks, because the import
    // compares their number with the judges stored in the receiving room.
    const TableFile judges = selectTable(
        db, QStringLiteral("评委考生"),
        QStringLiteral("select * from 评委考生 where 面试代号=? and 类别='评委' order by 序号"), {code});
    if (judges.rows.isEmpty()) throw refused(QStringLiteral("你还没有录入评委资料，禁止导出！请录完资料后再试。"));
    saveTableFile(judges, fileIn(exportFolder, "mspw.dat"));
    const TableFile interview =
        selectTable(db, QStringLiteral("面试名称"), QStringLiteral("select * from 面试名称 where 面试代号=?"), {code});
    if (!interview.rows.isEmpty()) saveTableFile(interview, fileIn(exportFolder, "msmc.dat"));
    const TableFile items = selectTable(db, QStringLiteral("结构字段"),
                                        QStringLiteral("select * from 结构字段 where 面试代号=? order by 序号"), {code});
    // Items are optional: an import that finds no msjg.dat goes on with an empty table.
    if (!items.rows.isEmpty()) saveTableFile(items, fileIn(exportFolder, "msjg.dat"));
    // A candidate must be both of this subject and in the staging list. A list filled for another
    // subject therefore ends in the refusal below instead of an archive with mixed subjects.
    TableFile candidates = selectTable(
        db, QStringLiteral("评委考生"),
        QStringLiteral("select * from 评委考生 where 面试代号=? and 类别='考生' and 考试科目=? and 自动编号 in ") +
            kListed + QStringLiteral(" order by 序号"),
        {code, subject});
    if (candidates.rows.isEmpty()) throw refused(QStringLiteral("你还没有录入考生资料，禁止导出！请录完资料后再试。"));
    // A candidate whose roster names no room was interviewed here.
    if (const int roomColumn = candidates.column(QStringLiteral("考场")); roomColumn >= 0 && !room.isEmpty()) {
        TableRows filled;
        for (QVector<QVariant> row : candidates.rows) {
            // A room of blanks counts as empty, and a room already named is kept. The change is
            // made in the copies going to the file; the stored roster keeps its blank.
            if (row.value(roomColumn).toString().trimmed().isEmpty()) row[roomColumn] = room;
            filled << row;
        }
        candidates.rows = std::move(filled);
    }
    saveTableFile(candidates, fileIn(exportFolder, "pwks.dat"));
    const QList<QPair<const char*, QString>> marks = {{"kgdf.dat", QStringLiteral("考官打分")},
                                                      {"ksdf.dat", QStringLiteral("考生得分")},
                                                      {"jgdf.dat", QStringLiteral("结构得分")}};
    for (const auto& [file, table] : marks) {
        reportWorkProgress(int(&file - &marks.front().first), int(marks.size()) + 1);
        // The results go out with a fixed column list, so that a column added to the table cannot
        // shift the positions in the file. The other two tables are exported with whatever columns
        // they have.
        const QString columns = table == QStringLiteral("考生得分") ? QString::fromUtf16(kResultsFileColumns)
                                                                  : QStringLiteral("*");
        // Sorting by candidate keeps one candidate's rows together, and "1" orders them by the
        // first selected column within that block.
        const TableFile rows = selectTable(db, table,
                                           QStringLiteral("select %1 from %2 where 面试代号=? and 考生序号 in ").arg(columns, table) +
                                               kListed + QStringLiteral(" order by 考生序号, 1"),
                                           {code});
        if (!rows.rows.isEmpty()) saveTableFile(rows, fileIn(exportFolder, file));
    }
    // A balanced candidate's raw result, beside the results file (whose
    // columns other rooms read by position).
    const TableFile raws = selectTable(db, QStringLiteral("原始得分"),
                                       QStringLiteral("select 考生序号, 原始得分 from 考生得分 where 面试代号=? and "
                                                      "原始得分 is not null and 考生序号 in ") + kListed,
                                       {code});
    if (!raws.rows.isEmpty()) saveTableFile(raws, fileIn(exportFolder, "ycdf.dat"));
    // The exported candidates' change journal travels with them, and the
    // balancings of their subject, which moved their results too.
    const TableFile journal = selectTable(
        db, QStringLiteral("修改记录"),
        QStringLiteral("select * from 修改记录 where 面试代号=? and (考生序号 in ") + kListed +
            QStringLiteral(" or (考生序号='' and 考试科目 in (select 考试科目 from 导入导出) and "
                           "(操作 like '二次平均（%' or 操作='取消二次平均'))) order by 序号"),
        {code});
    // An archive without this file is valid; the import then has no foreign journal rows to carry
    // over.
    if (!journal.rows.isEmpty()) saveTableFile(journal, fileIn(exportFolder, "xgjl.dat"));
    // Must come before the packing, which picks the file up through the folder pattern.
    writeJournalHeadFile(db, exportFolder);
    QString name = archive;
    if (!name.toLower().contains(QStringLiteral(".zip"))) name += QStringLiteral(".zip");
    if (!CallArchiver(true, QDir(exportFolder).filePath(QStringLiteral("*")), name, password))
        throw refused(QStringLiteral("没有可以压缩的文件。"));
    return name;
}

// Unpacks an archive and puts its candidate list into the staging table, without touching marks or
// roster yet. The import folder is left in place on purpose of the next step: ImportInterviewData
// reads the remaining files from it.
void LoadImportArchive(Database& db, const QString& archive, const QString& importFolder,
                       const QString& temporaryFolder, const QString& password) {
    // Several files are optional in an archive. Without this, an optional file left by an earlier
    // archive would be read as if it belonged to the new one.
    DeleteFolderTree(importFolder, temporaryFolder);
    QDir().mkpath(importFolder);
    CallArchiver(false, importFolder, archive, password);
    // Read before the transaction starts, so a missing or broken dldc.dat fails while the former
    // staging list is still whole.
    const TableFile staging = loadTableFile(fileIn(importFolder, "dldc.dat"));
    Transaction tx(db);
    db.exec(QStringLiteral("delete from 导入导出"));
    RowInserter stagingRows(db, QStringLiteral("导入导出"), true);
    for (const auto& row : staging.rows) stagingRows.insert(row);
    tx.commit();
}

// Checks that the four needed files exist, then names the subject and interview from the first row
// of their tables. A table without rows, or without the title looked for, leaves its field empty
// rather than failing.
ImportSubject readImportSubject(const QString& importFolder) {
    for (const char* needed : {"dldc.dat", "pwks.dat", "msmc.dat", "mspw.dat"})
        if (!QFileInfo::exists(fileIn(importFolder, needed))) throw refused(QStringLiteral("导入文件缺失，无法导入！"));
    const TableFile candidates = loadTableFile(fileIn(importFolder, "pwks.dat"));
    const TableFile interview = loadTableFile(fileIn(importFolder, "msmc.dat"));
    ImportSubject result;
    if (!candidates.rows.isEmpty()) result.subject = candidates.rows[0].value(candidates.column(QStringLiteral("考试科目"))).toString();
    if (!interview.rows.isEmpty()) result.interviewName = interview.rows[0].value(interview.column(QStringLiteral("面试名称"))).toString();
    return result;
}

namespace {

// The archive's table files as unpacked: the four it must have, the rest when there.
struct ImportFiles {
    TableFile interview, judges, candidates, items, marks, results, itemResults, journal, raws;
};

ImportFiles readImportFiles(const QString& importFolder) {
    readImportSubject(importFolder);  // every needed file is there
    // A file that is not there becomes a table without rows, so the checks and loops further on
    // pass over it without special cases.
    auto optional = [&](const char* name) {
        return QFileInfo::exists(fileIn(importFolder, name)) ? loadTableFile(fileIn(importFolder, name)) : TableFile{};
    };
    ImportFiles files;
    files.interview = loadTableFile(fileIn(importFolder, "msmc.dat"));
    files.judges = loadTableFile(fileIn(importFolder, "mspw.dat"));
    files.candidates = loadTableFile(fileIn(importFolder, "pwks.dat"));
    files.items = optional("msjg.dat");
    files.marks = optional("kgdf.dat");
    files.results = optional("ksdf.dat");
    files.itemResults = optional("jgdf.dat");
    files.journal = optional("xgjl.dat");
    files.raws = optional("ycdf.dat");
    return files;
}

// The candidates the person left in the staging list.
QSet<QString> listedRecords(Database& db) {
    QSet<QString> listed;
    Statement st = db.prepare(QStringLiteral("select 考生序号 from 导入导出"));
    while (st.next()) listed.insert(st.text(0));
    return listed;
}

// The first candidate's subject stands for the whole file. That holds because
// refuseRowsOfAnotherInterview rejects a file whose other rows name a different subject.
QString subjectOf(const TableFile& candidates) {
    return candidates.rows.isEmpty()
               ? QString()
               : candidates.rows[0].value(candidates.column(QStringLiteral("考试科目"))).toString();
}

// Every row must belong to the interview (and every candidate to the
// subject) the archive announces.
void refuseRowsOfAnotherInterview(const ImportFiles& f, const InterviewInfo& incoming) {
    // The raw results are not in this list: ycdf.dat is exported with just 考生序号 and 原始得分, so it
    // has no interview code to compare. setRawResults limits them by candidate instead.
    for (const TableFile* table :
         {&f.interview, &f.items, &f.judges, &f.candidates, &f.marks, &f.results, &f.itemResults, &f.journal}) {
        // A table that has rows but no 面试代号 column is refused too, while an empty table passes
        // because its loop does not run.
        const int column = table->column(QStringLiteral("面试代号"));
        for (const auto& row : table->rows)
            if (column < 0 || row.value(column).toString() != incoming.code)
                throw refused(QStringLiteral("导入文件中有不属于面试“%1”的记录（%2），无法导入。").arg(incoming.name, table->table));
    }
    const QString announced = subjectOf(f.candidates);
    for (const auto& row : f.candidates.rows)
        if (row.value(f.candidates.column(QStringLiteral("考试科目"))).toString() != announced)
            throw refused(QStringLiteral("导入文件中的考生不属于同一考试科目，无法导入。"));
}

// A new interview comes in with its items and judges; an existing one must
// match the archive's and have as many judges.
std::optional<InterviewInfo> addOrMatchInterview(Database& db, const ImportFiles& f, const InterviewInfo& incoming) {
    const std::optional<InterviewInfo> existing = findInterview(db, incoming.code);
    if (!existing) {
        // Taking row 0 relies on the caller having refused an empty interview table first.
        insertRow(db, QStringLiteral("面试名称"), f.interview.rows[0], false);
        RowInserter itemRows(db, QStringLiteral("结构字段"), false);
        for (const auto& row : f.items.rows) itemRows.insert(row);
        RowInserter judgeRows(db, QStringLiteral("评委考生"), false);
        for (const auto& row : f.judges.rows) judgeRows.insert(row);
        // Empty at this point, which tells the caller that the interview was new.
        return existing;
    }
    // Different percentages would give the same marks another total, so name and both shares must
    // agree. The items and judges stored here are then left as they are.
    if (existing->name != incoming.name || existing->interviewPercent != incoming.interviewPercent ||
        existing->writtenPercent != incoming.writtenPercent)
        throw refused(QStringLiteral("面试名称或占分比不匹配，无法导入。"));
    const int here =
        db.scalar(QStringLiteral("select count(*) from 评委考生 where 面试代号=? and 类别='评委'"), {incoming.code}).toInt();
    // More judges here than in the archive is accepted, fewer is not. With 7 judges in the archive
    // and 5 here, the refusal asks for 2 more.
    if (here < f.judges.rows.size())
        throw refused(QStringLiteral("导入的面试名称%1的评委数大于当前的评委数，请增加%2个评委后再试！")
                          .arg(incoming.name)
                          .arg(f.judges.rows.size() - here));
    return existing;
}

// Replaces rows by a set of records: the records go into a table of this
// connection, so that each table's old rows leave in one delete.
class RecordSetReplacer {
public:
    // The table has to exist before the insert is prepared against it. It belongs to the
    // connection and may remain from an earlier import, hence "if not exists" and the emptying.
    // The database is held by reference and must outlive this object.
    RecordSetReplacer(Database& db, QString code) : db_(db), code_(std::move(code)) {
        db_.exec(QStringLiteral("create temp table if not exists 导入记录 (记录 text, 科目 text)"));
        db_.exec(QStringLiteral("delete from temp.导入记录"));
        note_ = std::make_unique<Statement>(db_.prepare(QStringLiteral("insert into temp.导入记录 (记录, 科目) values (?, ?)")));
    }
    // `deleteSql` must have the interview code as its single parameter and select its rows through
    // temp.导入记录. The record table is refilled on each call, so nothing carries over from the table
    // handled before; with no records the delete matches nothing.
    void deleteRows(const QString& deleteSql, const QList<QPair<QString, QVariant>>& records) {
        db_.exec(QStringLiteral("delete from temp.导入记录"));
        for (const auto& [record, subjectOfRow] : records) {
            note_->bind({record, subjectOfRow});
            note_->run();
        }
        db_.exec(deleteSql, {code_});
    }

private:
    Database& db_;
    QString code_;
    std::unique_ptr<Statement> note_;
};

// The listed candidates' roster rows, replaced (in append mode, only those with a result).
void replaceCandidates(Database& db, RecordSetReplacer& replacer, const TableFile& candidates,
                       const QSet<QString>& listed, bool append) {
    const int recordColumn = candidates.column(QStringLiteral("自动编号"));
    const int markColumn = candidates.column(QStringLiteral("面试得分"));
    const int subjectColumn = candidates.column(QStringLiteral("考试科目"));
    QList<QVector<QVariant>> taken;
    QList<QPair<QString, QVariant>> records;
    for (const auto& row : candidates.rows) {
        const QString record = row.value(recordColumn).toString();
        // A candidate not listed, or in append mode without a counting result, is skipped before
        // being recorded, so the roster row stored here is neither deleted nor replaced.
        if (!listed.contains(record) || (append && !counts(row.value(markColumn)))) continue;
        taken << row;
        records << qMakePair(record, row.value(subjectColumn));
    }
    // Roster rows are matched by subject and record number together. The old rows must leave
    // before the insert, or a candidate would stand in the roster twice.
    replacer.deleteRows(QStringLiteral("delete from 评委考生 where 面试代号=? and (考试科目, 自动编号) in "
                                       "(select 科目, 记录 from temp.导入记录)"),
                        records);
    RowInserter candidateRows(db, QStringLiteral("评委考生"), false);
    // A stop rolls the whole import back.
    candidateRows.insertAll(taken, [&](qsizetype done) { reportWorkProgress(done, taken.size()); });
}

// A table's mark, result or item rows: a candidate's rows are replaced as a
// block. The candidates taken.
QSet<QString> replaceCandidateRows(Database& db, RecordSetReplacer& replacer, const TableFile& source,
                                   const QString& table, const QString& markName, const QSet<QString>& listed,
                                   bool append) {
    // The mark column differs by table (面试总分 for judges' marks, 最后得分 for results and item
    // results), so the caller passes its name. In append mode a candidate with no counting row in
    // the file keeps the rows stored here.
    const int candidate = source.column(QStringLiteral("考生序号"));
    const int mark = source.column(markName);
    QList<QVector<QVariant>> taken;
    QSet<QString> seen;
    QList<QPair<QString, QVariant>> records;
    for (const auto& row : source.rows) {
        const QString record = row.value(candidate).toString();
        if (!listed.contains(record) || (append && !counts(row.value(mark)))) continue;
        taken << row;
        // A candidate usually has several rows, one per judge or item, but is noted once for the
        // delete: five judges' rows give five rows to insert and one record. The subject stays
        // empty because these tables are matched by record number alone.
        if (!seen.contains(record)) {
            seen.insert(record);
            records << qMakePair(record, QVariant());
        }
    }
    replacer.deleteRows(
        QStringLiteral("delete from %1 where 面试代号=? and 考生序号 in (select 记录 from temp.导入记录)").arg(table), records);
    RowInserter(db, table, true).insertAll(taken);
    return seen;
}

// Raw results of candidates the other room balanced; this room's own
// balancing then decides their results.
void setRawResults(Database& db, const TableFile& raws, const QString& code, const QSet<QString>& resultsTaken) {
    // Has to run after the results were replaced, since it updates existing rows, and before the
    // subject is ranked, since balancing works from the raw results.
    if (raws.rows.isEmpty()) return;
    const int record = raws.column(QStringLiteral("考生序号")), raw = raws.column(QStringLiteral("原始得分"));
    if (record < 0 || raw < 0) throw refused(QStringLiteral("导入文件ycdf.dat的格式不对，无法导入。"));
    Statement setRaw = db.prepare(QStringLiteral("update 考生得分 set 原始得分=? where 面试代号=? and 考生序号=?"));
    for (const auto& row : raws.rows) {
        const QString candidate = row.value(record).toString();
        // A raw result belongs with the final result of the same archive. Where the result stored
        // here was kept, the other room's raw value must not be set beside it.
        if (!resultsTaken.contains(candidate)) continue;
        bool ok = false;
        const double value = readMark(row.value(raw).toString(), &ok);
        // Both ends of the range are allowed. The exception leaves the caller's transaction
        // uncommitted, so one bad value stops the whole import.
        if (!ok || value < 0 || value > kHighestMark)
            throw refused(QStringLiteral("导入文件中的面试原始成绩“%1”不在0到100之间，无法导入。")
                              .arg(row.value(raw).toString().left(20)));
        // A raw result of 0 passes the check but is not written.
        if (value <= 0) continue;
        setRaw.bind({value, code, candidate});
        setRaw.run();
    }
}

// The other room's journal of the listed candidates, chained onto this one.
void carryForeignJournal(Database& db, const TableFile& journal, const QString& code, const QSet<QString>& listed) {
    for (const auto& row : journal.rows) {
        // Fields are found by title, so the order of columns in the file does not matter and a
        // missing column reads as empty.
        auto field = [&](const char16_t* name) { return row.value(journal.column(QString::fromUtf16(name))); };
        JournalRow foreign;
        foreign.change = {field(u"时间").toString(), field(u"来源").toString(), field(u"操作").toString()};
        foreign.interviewCode = field(u"面试代号").toString();
        foreign.subject = field(u"考试科目").toString();
        foreign.recordNumber = field(u"考生序号").toString();
        foreign.number = field(u"考生编号").toInt();
        foreign.name = field(u"姓名").toString();
        foreign.before = field(u"修改前").toString();
        foreign.after = field(u"修改后").toString();
        // A balancing concerns a whole subject and carries no candidate number, so the staging
        // list could not match it; it needs its own test to come along.
        if (foreign.interviewCode == code && (listed.contains(foreign.recordNumber) || isBalancingRow(foreign)))
            journalForeignRow(db, foreign);
    }
}

}  // namespace

// Returns the interview when this import created it, and nothing when it was already here, so the
// caller can tell whether there is a new one to show.
std::optional<InterviewInfo> ImportInterviewData(Database& db, const QString& importFolder, ImportKind kind,
                                                 const ChangeSource& change) {
    // Files and staging list are read before the transaction, so a damaged archive is found before
    // anything is written.
    const ImportFiles files = readImportFiles(importFolder);
    const bool append = kind == ImportKind::ReplaceOrAppend;
    const QSet<QString> listed = listedRecords(db);

    // The import is one transaction of many megabytes (rows and their journal):
    // a cache that holds it writes each page once, at the commit.
    sizePageCache(db, 64 * 1024);
    Transaction tx(db);
    // The file may exist and still hold no rows. Row 0 is used just below and again when a new
    // interview is added.
    if (files.interview.rows.isEmpty()) throw refused(QStringLiteral("没有面试资料，无法导入。"));
    const auto& file = files.interview.rows[0];
    const InterviewInfo incoming{file.value(files.interview.column(QStringLiteral("面试代号"))).toString(),
                                 file.value(files.interview.column(QStringLiteral("面试名称"))).toString(),
                                 file.value(files.interview.column(QStringLiteral("占分比"))).toInt(),
                                 file.value(files.interview.column(QStringLiteral("笔试比"))).toInt()};
    const QString& code = incoming.code;
    refuseRowsOfAnotherInterview(files, incoming);
    const std::optional<InterviewInfo> existing = addOrMatchInterview(db, files, incoming);
    const QString subject = subjectOf(files.candidates);

    // The imported candidates' marks and results before, for the journal.
    QStringList touched;
    // Collected in file order for the journal, with a set beside it for lookups. Listed candidates
    // that append mode later skips are included as well, because the new ranking can still change
    // them.
    for (const auto& row : files.candidates.rows) {
        const QString record = row.value(files.candidates.column(QStringLiteral("自动编号"))).toString();
        if (listed.contains(record)) touched.push_back(record);
    }
    const QSet<QString> touchedSet(touched.cbegin(), touched.cend());
    // Must be read before the first delete below; afterwards the old marks and results are gone
    // and the journal could not say what changed.
    const QHash<QString, CandidateState> before = readCandidateStates(db, code, touchedSet);
    // Clears the subject's whole roster, candidates missing from the archive included. An
    // interview that has just been added has nothing to clear.
    if (existing && kind == ImportKind::ClearFirst)
        db.exec(QStringLiteral("delete from 评委考生 where 面试代号=? and 类别='考生' and 考试科目=?"), {code, subject});

    RecordSetReplacer replacer(db, code);
    replaceCandidates(db, replacer, files.candidates, listed, append);
    replaceCandidateRows(db, replacer, files.marks, QStringLiteral("考官打分"), QStringLiteral("面试总分"), listed, append);
    const QSet<QString> resultsTaken = replaceCandidateRows(db, replacer, files.results, QStringLiteral("考生得分"),
                                                            QStringLiteral("最后得分"), listed, append);
    replaceCandidateRows(db, replacer, files.itemResults, QStringLiteral("结构得分"), QStringLiteral("最后得分"), listed,
                         append);
    setRawResults(db, files.raws, code, resultsTaken);
    // The subject ranked whole: candidates left out of the other room's list,
    // or kept here, must not leave gaps or ties that are not there.
    rankAndBalanceSubject(db, change, code, subject);
    // The other room's journal of these candidates, then this import.
    carryForeignJournal(db, files.journal, code, listed);
    // Read after the ranking, so the journal records the results as they finally stand, not as
    // they arrived in the file.
    const QHash<QString, CandidateState> after = readCandidateStates(db, code, touchedSet);
    for (const QString& record : touched) {
        // A candidate new to this room has no entry in `before`; the lookup then yields a default
        // state, which the reference keeps alive for the comparison.
        const CandidateState &was = before[record], &is = after[record];
        // A candidate whose state came out the same gets no journal row, so importing the same
        // archive again does not fill the journal with empty changes.
        if (!is.sameAs(was)) journalChange(db, change, code, record, &was, &is);
    }
    tx.commit();
    if (existing) return std::nullopt;
    return incoming;
}

// Names the archive by the clock down to the second and returns its path. A file database is
// packed directly; a server's is first written out as a file, so both kinds can be restored by
// RestoreBackup.
QString BackupBeforeImport(Database& db, const QString& programFolder, const Clock& clock, const QString& password,
                           const QString& databaseKey) {
    const QString name = QDir(QDir(programFolder).filePath(QStringLiteral("备份数据")))
                             .filePath(clock.now().toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral("备份.zip"));
    // With a transaction open, the file could hold half of a change, so the backup is refused
    // rather than taken.
    if (db.inTransaction()) throw refused(QStringLiteral("备份数据失败，请重试！"));
    if (!db.isServer()) {
        // The file is consistent between transactions (rollback journal, full sync), so it is packed as it
        // stands, with the journal's head beside it.
        QTemporaryDir work;
        try {
            packArchive(name, {db.path(), writeJournalHeadFile(db, work.path())}, password);
        } catch (const WorkCancelled&) {
            // A stop by the person passes on as a stop; it must not reach the handler below, which
            // would report it as a failed backup.
            throw;
        } catch (const DbError& e) {
            throw refused(QStringLiteral("备份数据失败，请重试！") + e.message());
        }
        return name;
    }
    // A server's database is written into a Data.mdb first and packed like a file's.
    QTemporaryDir work;
    // This is the file name RestoreBackup looks for after unpacking.
    const QString file = QDir(work.path()).filePath(kDatabaseFileName);
    try {
        writeScoreFile(db, file, databaseKey);
        writeJournalHeadFile(db, work.path());
    } catch (const DbError& e) {
        throw refused(QStringLiteral("备份数据失败，请重试！") + e.message());
    }
    // The pattern takes the database file and the journal head beside it. The working folder is
    // removed when the function returns, so packing has to be finished by then.
    if (!CallArchiver(true, QDir(work.path()).filePath(QStringLiteral("*")), name, password))
        throw refused(QStringLiteral("备份数据失败，请重试！"));
    return name;
}

// The archive is unpacked and proven to open before the current database is touched, so a wrong
// file or password leaves the present data as it was.
void RestoreBackup(Database& db, const QString& key, const QString& archive, const QString& restoreFolder,
                   const QString& temporaryFolder, const QString& password) {
    // A database left from an earlier restore would otherwise pass the existence check below, even
    // if this archive contained none.
    DeleteFolderTree(restoreFolder, temporaryFolder);
    QDir().mkpath(restoreFolder);
    CallArchiver(false, restoreFolder, archive, password);
    const QString restored = QDir(restoreFolder).filePath(kDatabaseFileName);
    if (!QFileInfo::exists(restored)) throw refused(QStringLiteral("恢复数据失败，确认是备份文件吗？请重试！"));
    try {
        // Opened just to see whether it fails; the handle is dropped at once, before the file is
        // copied.
        openScoreDatabase(restored, key);  // it must be a database this installation can open
    } catch (const DbError&) {
        throw refused(QStringLiteral("恢复数据失败，确认是备份文件吗？请重试！"));
    }
    if (db.isServer()) {
        // A server's tables are replaced by the file's rows in one transaction.
        replaceScoreTables(db, *openScoreDatabase(restored, key));
        return;
    }
    // Copied beside the database first, then moved over it in one step.
    const QString beside = db.path() + QStringLiteral(".restore");
    // QFile::copy does not overwrite, so a copy left by an interrupted restore would make this one
    // fail.
    QFile::remove(beside);
    if (!QFile::copy(restored, beside)) throw refused(QStringLiteral("恢复数据失败，确认是备份文件吗？请重试！"));
    // The connection has to let go of the old file first, or it would go on working with the one
    // being replaced. Until here a failure leaves it open and unchanged.
    db.close();
    const bool moved = std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(db.path()).constData()) == 0;
    // Reopened before the result is looked at, so the caller's connection works in either case: on
    // the restored file after a successful move, on the old one otherwise.
    db.reopen(key);
    if (!moved) {
        QFile::remove(beside);
        throw refused(QStringLiteral("恢复数据失败，确认是备份文件吗？请重试！"));
    }
}

}  // namespace kelvor
