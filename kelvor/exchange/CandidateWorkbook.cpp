/*
 * Moves candidates and their written marks between the database and workbook rows, and copies the
 * database file as a backup. Export and import share one column order, with the record number in
 * the first cell so that an exported row finds its candidate again. The import works in two passes
 * inside one transaction: it first stores each row and recomputes totals, then re-ranks subjects
 * and journals the differences. BackupCopy refuses while a transaction is open, so it has to be
 * called outside of one.
 */
#include "kelvor/exchange/CandidateWorkbook.h"

#include "core/Clock.h"
#include "core/Database.h"
#include "core/Journal.h"
#include "core/Marks.h"
#include "core/Ranking.h"
#include "core/RecordNumber.h"
#include "kelvor/exchange/Workbook.h"

#include <QDir>
#include <QFile>

namespace kelvor {

namespace {

DbError refused(const QString& text) { return DbError(text, DbError::Kind::Refused); }

}  // namespace

void ExportCandidateWorkbook(Database& db, const QString& code, const QString& path) {
    Statement st = db.prepare(QStringLiteral(
        "select r.自动编号, r.考试科目, r.序号, r.姓名, s.笔试得分 from 评委考生 r, 考生得分 s "
        "where s.考生序号=r.自动编号 and s.面试代号=r.面试代号 and r.面试代号=? and r.类别='考生' "
        "order by r.考试科目, r.序号"));
    st.bind({code});
    QVector<QStringList> rows;
    while (st.next())
        rows << QStringList{st.text(0), st.text(1), QString::number(st.integer(2)), st.text(3), markText(st.value(4))};
    // Column 0, the record number, is written as text so that it is not stored as a number.
    writeWorkbook(path,
                  {QStringLiteral("系统编号"), QStringLiteral("考试科目"), QStringLiteral("面试序号"),
                   QStringLiteral("姓名"), QStringLiteral("笔试得分")},
                  rows, {0});
}

QString BackupCopy(Database& db, const QString& programFolder, const Clock& clock) {
    const QDir folder(QDir(programFolder).filePath(QStringLiteral("备份数据")));
    QDir().mkpath(folder.path());
    const QString name = folder.filePath(clock.now().toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral("备份.mdb"));
    // QFile::copy does not overwrite, so a backup of the same second is removed first.
    QFile::remove(name);
    // The file on disk need not match the data while a transaction is open, so no copy is taken
    // then.
    if (db.inTransaction() || !QFile::copy(db.path(), name)) throw refused(QStringLiteral("备份数据失败，请重试！"));
    return name;
}

int ImportCandidateWorkbook(Database& db, const Clock& clock, const QString& code, int interviewPercent,
                            int writtenPercent, const QVector<QStringList>& rows) {
    QStringList rerank;  // subjects to re-rank, the one collected last first
    int taken = 0;
    QList<QPair<QString, QString>> touched;  // record, its marks and results before
    Transaction tx(db);
    for (int r = 1; r < rows.size(); ++r) {
        const QStringList& cells = rows[r];
        QString record = cells.value(0).trimmed();
        // A number of any other length counts as blank, and the row is matched by subject and
        // number instead.
        if (record.size() != 12) record.clear();
        const QString subject = cells.value(1).trimmed();
        if (subject.isEmpty()) throw refused(QStringLiteral("考试科目不能为空"));
        bool ok = false;
        const double numberValue = cells.value(2).trimmed().toDouble(&ok);
        // "3" and "3.0" both pass as 3, while "3.5" fails because its whole part differs from it.
        // r + 1 names the row as a spreadsheet counts it: rows[1] is row 2.
        if (!ok || numberValue != double(qint64(numberValue)))
            throw refused(QStringLiteral("第%1行的面试序号不是整数：%2").arg(r + 1).arg(cells.value(2)));
        const int number = int(numberValue);

        QVariant found;
        if (!record.isEmpty())
            found = db.scalar(QStringLiteral("select 自动编号 from 评委考生 where 面试代号=? and 类别='考生' and 自动编号=?"),
                              {code, record});
        if (!found.isValid())
            found = db.scalar(QStringLiteral("select 自动编号 from 评委考生 where 面试代号=? and 类别='考生' and "
                                             "考试科目=? and 序号=? limit 1"),
                              {code, subject, number});
        QString oldSubject;
        if (!found.isValid()) {
            // A 12-character number from the workbook that matched nothing is kept for the new
            // candidate.
            if (record.isEmpty()) record = nextRecordNumber(db, clock);
            db.exec(QStringLiteral("insert into 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号) values (?, ?, '考生', ?, ?)"),
                    {record, code, subject, number});
        } else if (found.toString().isEmpty()) {
            // A row without a record number gets one now.
            const QString fresh = nextRecordNumber(db, clock);
            db.exec(QStringLiteral("update 评委考生 set 自动编号=? where 面试代号=? and 类别='考生' and 考试科目=? and 序号=? "
                                   "and 自动编号=''"),
                    {fresh, code, subject, number});
            record = fresh;
        } else {
            const bool byRecord = !record.isEmpty() && found.toString() == record;
            record = found.toString();
            // When the record number matched, the workbook's subject wins. The old subject is
            // remembered because the ranking the candidate leaves changes too. A match by subject
            // and number has the right subject already.
            if (byRecord) {
                const QString stored =
                    db.scalar(QStringLiteral("select 考试科目 from 评委考生 where 自动编号=?"), {record}).toString();
                if (stored != subject) {
                    oldSubject = stored;
                    db.exec(QStringLiteral("update 评委考生 set 考试科目=? where 自动编号=?"), {subject, record});
                }
            }
        }
        // Taken before the name, mark and totals are written, so the second pass has a state to
        // compare with.
        touched.push_back({record, candidateSnapshot(db, code, record)});
        db.exec(QStringLiteral("update 评委考生 set 姓名=? where 自动编号=?"), {cells.value(3).trimmed(), record});

        // The updates below change an existing row only, so a missing one is created first.
        if (!db.scalar(QStringLiteral("select 编号 from 考生得分 where 面试代号=? and 考生序号=?"), {code, record}).isValid())
            db.exec(QStringLiteral("insert into 考生得分 (面试代号, 考生序号) values (?, ?)"), {code, record});
        const double written = roundMark(readMark(cells.value(4)));
        db.exec(QStringLiteral("update 考生得分 set 笔试得分=? where 面试代号=? and 考生序号=?"), {written, code, record});
        Statement marks =
            db.prepare(QStringLiteral("select 最后得分, 结构得分 from 考生得分 where 面试代号=? and 考生序号=?"));
        marks.bind({code, record});
        bool totalSet = false;
        if (marks.next()) {
            // A total is computed only where its interview mark is above zero. With 60 and 40
            // percent, a mark of 80 and a written 70 give (80 * 60 + 70 * 40) / 100 = 76.
            if (marks.real(0) > 0) {
                db.exec(QStringLiteral("update 考生得分 set 总成绩=? where 面试代号=? and 考生序号=?"),
                        {roundMark((marks.real(0) * interviewPercent + written * writtenPercent) / 100.0), code, record});
                totalSet = true;
            }
            if (marks.real(1) > 0) {
                db.exec(QStringLiteral("update 考生得分 set 结构总成绩=? where 面试代号=? and 考生序号=?"),
                        {roundMark((marks.real(1) * interviewPercent + written * writtenPercent) / 100.0), code, record});
                totalSet = true;
            }
        }
        if (totalSet) {
            // Each subject is queued once, at the front: rows of subjects A, B, A leave B, A.
            for (const QString& s : {subject, oldSubject})
                if (!s.isEmpty() && !rerank.contains(s)) rerank.prepend(s);
        }
        ++taken;
    }
    // Ranking waits until all rows are in, since each new total can shift the others. It also has
    // to precede the snapshots below, which would otherwise miss its results.
    for (const QString& subject : rerank) rerankSubject(db, code, subject);
    // Every candidate whose written mark or totals changed is journalled.
    const ChangeSource change{clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QStringLiteral("本机"),
                              QStringLiteral("导入考生数据")};
    for (const auto& [record, before] : touched) {
        const QString after = candidateSnapshot(db, code, record);
        if (after != before) journalChange(db, change, code, record, before, after);
    }
    tx.commit();
    return taken;
}

}  // namespace kelvor
