/*
 * Writes an interview's candidates to a workbook and takes an edited workbook back into the
 * database. ImportCandidateWorkbook first passes the rows through checkedCandidateRows, which maps
 * columns by heading into a fixed order and collects the problems of all rows, then through
 * checkRecordNumbersSuffice; only then does it open its transaction. Inside it each row is matched
 * to a candidate or inserted, its written mark and totals are stored, and the affected subjects
 * are ranked again. Changes are journalled last, and a throw on the way leaves the database as it
 * was.
 */
#include "exchange/CandidateWorkbook.h"

#include "store/Clock.h"
#include "store/WorkProgress.h"
#include "store/Database.h"
#include "scoring/Journal.h"
#include "scoring/Marks.h"
#include "scoring/Ranking.h"
#include "scoring/SecondAveraging.h"
#include "store/RecordNumber.h"
#include "files/Workbook.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QFile>

namespace kelvor {

namespace {

DbError refused(const QString& text) { return DbError(text, DbError::Kind::Refused); }

// Where a checked row keeps the recruitment list's fields.
constexpr int kAdmissionAt = 6, kSexAt = 7, kUnitAt = 8, kPostCodeAt = 9, kIdNumberAt = 10;

// The longest each recruitment-list field may be, as the database keeps it.
void admissionProblems(const QStringList& cells, int line, QHash<QString, int>& seen, QStringList& problems) {
    // The caller has filled cells up to kIdNumberAt, so indexing is in range. Every field may be
    // blank here; only what is filled in is judged.
    const QString& admission = cells[kAdmissionAt];
    if (admission.size() > 30) problems << QStringLiteral("第%1行的准考证号超过30个字").arg(line);
    if (!admission.isEmpty()) {
        // The prefix keeps admission numbers apart from the other keys in the shared `seen` table.
        // The first row stays recorded, so if rows 4, 7 and 9 share a number, both 7 and 9 are
        // reported against row 4.
        const QString key = QStringLiteral("准考证号") + admission;
        if (seen.contains(key))
            problems << QStringLiteral("第%1行与第%2行的准考证号相同（%3）").arg(line).arg(seen[key]).arg(admission.left(30));
        else
            seen.insert(key, line);
    }
    if (cells[kSexAt].size() > 4) problems << QStringLiteral("第%1行的性别超过4个字").arg(line);
    if (cells[kUnitAt].size() > 60) problems << QStringLiteral("第%1行的报考单位超过60个字").arg(line);
    if (cells[kPostCodeAt].size() > 30) problems << QStringLiteral("第%1行的职位代码超过30个字").arg(line);
    // Only the form is tested: 15 digits, or 17 digits and a final digit or X; the check digit is
    // not computed.
    static const QRegularExpression idNumber(QStringLiteral("^([0-9]{15}|[0-9]{17}[0-9Xx])$"));
    if (!cells[kIdNumberAt].isEmpty() && !idNumber.match(cells[kIdNumberAt]).hasMatch())
        problems << QStringLiteral("第%1行的身份证号不是15或18位").arg(line);
}

}  // namespace

// At most 20 problems are listed: 27 give the first 20 and a closing count of 27, while 20 or
// fewer get no count.
QString rowProblemsText(const QString& lead, const QStringList& problems) {
    const int shown = std::min<int>(int(problems.size()), 20);
    return lead + QStringLiteral("中有以下错误，没有导入任何数据：\n") + problems.mid(0, shown).join(QLatin1Char('\n')) +
           (problems.size() > shown ? QStringLiteral("\n……共%1处").arg(problems.size()) : QString());
}

// The order must match kAdmissionAt to kIdNumberAt, because checkedCandidateRows appends these
// columns in this order and the import reads them by position.
const QStringList& admissionTitles() {
    static const QStringList titles{QStringLiteral("准考证号"), QStringLiteral("性别"), QStringLiteral("报考单位"),
                                    QStringLiteral("职位代码"), QStringLiteral("身份证号")};
    return titles;
}

// The headings are the ones checkedCandidateRows looks for. The join leaves out a candidate who
// has no 考生得分 row.
void ExportCandidateWorkbook(Database& db, const QString& code, const QString& path) {
    Statement st = db.prepare(QStringLiteral(
        "select r.自动编号, r.考试科目, r.序号, r.姓名, s.笔试得分, r.考场 from 评委考生 r, 考生得分 s "
        "where s.考生序号=r.自动编号 and s.面试代号=r.面试代号 and r.面试代号=? and r.类别='考生' "
        "order by r.考试科目, r.序号"));
    st.bind({code});
    QVector<QStringList> rows;
    while (st.next())
        rows << QStringList{st.text(0), st.text(1), QString::number(st.integer(2)), st.text(3), markText(st.value(4)),
                            st.text(5)};
    writeWorkbook(path,
                  {QStringLiteral("系统编号"), QStringLiteral("考试科目"), QStringLiteral("面试序号"),
                   QStringLiteral("姓名"), QStringLiteral("笔试得分"), QStringLiteral("考场")},
                  rows, {0});
}

QVector<QStringList> checkedCandidateRows(const QVector<QStringList>& rows, const QSet<QPoint>& computed) {
    const QStringList titles{QStringLiteral("系统编号"), QStringLiteral("考试科目"), QStringLiteral("面试序号"),
                             QStringLiteral("姓名"), QStringLiteral("笔试得分")};
    const QStringList heading = rows.value(0);
    QVector<int> at;
    for (const QString& title : titles) {
        // The first matching heading wins, wherever it stands, so columns may be reordered; a
        // required one that is missing ends the import at once.
        qsizetype found = -1;
        for (qsizetype c = 0; c < heading.size() && found < 0; ++c)
            if (heading[c].trimmed() == title) found = c;
        if (found < 0)
            throw refused(QStringLiteral("Excel文件的第一行没有“%1”一栏，请使用“导出考生数据”生成的模板。").arg(title));
        at << int(found);
    }
    // The room column may be left out (workbooks made before it existed),
    // and so may the recruitment list's columns.
    auto columnOf = [&heading](const QString& title) {
        for (qsizetype c = 0; c < heading.size(); ++c)
            if (heading[c].trimmed() == title) return int(c);
        return -1;
    };
    const int roomAt = columnOf(QStringLiteral("考场"));
    QVector<int> extraAt;
    for (const QString& title : admissionTitles()) extraAt << columnOf(title);
    QStringList problems;
    QHash<QString, int> seen;  // subject + number, record number or admission number -> Excel row
    QVector<QStringList> out{titles + QStringList{QStringLiteral("考场")} + admissionTitles()};
    for (int r = 1; r < rows.size(); ++r) {
        reportWorkProgress(r, rows.size());  // the checks of a large workbook take a while too
        const int line = r + 1;  // as Excel numbers its rows
        QStringList cells;
        for (int c : at) cells << rows[r].value(c).trimmed();
        // Absent optional columns still put in an empty string, so each field keeps its fixed
        // position in cells.
        cells << (roomAt >= 0 ? rows[r].value(roomAt).trimmed() : QString());
        for (int c : extraAt) cells << (c >= 0 ? rows[r].value(c).trimmed() : QString());
        if (cells.join(QString()).isEmpty()) continue;  // a blank row
        admissionProblems(cells, line, seen, problems);
        if (cells[5].size() > 20) problems << QStringLiteral("第%1行的考场超过20个字").arg(line);
        // Maps a position in cells back to the sheet: `computed` holds points as column and row,
        // both counted from 0.
        auto computedAt = [&](int k) { return computed.contains(QPoint(at[k], r)); };
        if (cells[1].isEmpty()) problems << QStringLiteral("第%1行没有考试科目").arg(line);
        if (cells[1].size() > 20) problems << QStringLiteral("第%1行的考试科目超过20个字").arg(line);
        if (cells[3].size() > 20) problems << QStringLiteral("第%1行的姓名超过20个字").arg(line);
        bool ok = false;
        const double number = cells[2].toDouble(&ok);
        // Numbers are judged by value: "12.0" passes as 12, while "12.5", 0 and 100000 are
        // refused. A formula cell is refused even when it shows a fitting number.
        if (computedAt(2) || !ok || number != double(qint64(number)) || number < 1 || number > 99999)
            problems << QStringLiteral("第%1行的面试序号“%2”不是1到99999之间的整数").arg(line).arg(cells[2].left(20));
        if (computedAt(4))
            problems << QStringLiteral("第%1行的笔试得分是公式或错误值，请改为数字").arg(line);
        else if (!cells[4].isEmpty()) {
            // A blank written mark is accepted; text that readMark cannot read and values outside
            // the range share one message.
            bool mark = false;
            const double written = readMark(cells[4], &mark);
            if (!mark || written < 0 || written > kHighestMark)
                problems << QStringLiteral("第%1行的笔试得分“%2”不是0到100之间的数").arg(line).arg(cells[4].left(20));
        }
        // The separator keeps subject "A1" with number 2 apart from subject "A" with number 12.
        const QString key = cells[1] + QLatin1Char('\x1f') + cells[2];
        if (seen.contains(key))
            problems << QStringLiteral("第%1行与第%2行是同一考生（%3 %4号）").arg(line).arg(seen[key]).arg(cells[1], cells[2]);
        else
            seen.insert(key, line);
        // Any other length counts as no record number, as in the import, so such a value is
        // neither compared nor reported.
        if (cells[0].size() == 12) {
            if (seen.contains(cells[0]))
                problems << QStringLiteral("第%1行与第%2行的系统编号相同").arg(line).arg(seen[cells[0]]);
            else
                seen.insert(cells[0], line);
        }
        out << cells;
    }
    // Problems are gathered first and thrown together, so one attempt shows the faults of the
    // whole workbook.
    if (!problems.isEmpty()) throw refused(rowProblemsText(QStringLiteral("Excel文件"), problems));
    return out;
}

void checkRecordNumbersSuffice(Database& db, const Clock& clock, const QString& code, const QVector<QStringList>& rows) {
    // A row needs a new number when it names no 12-digit record and matches
    // no candidate, or matches one that has none; as the import decides.
    int needed = 0;
    Statement byRecord =
        db.prepare(QStringLiteral("select 1 from 评委考生 where 面试代号=? and 类别='考生' and 自动编号=?"));
    Statement byNumber = db.prepare(
        QStringLiteral("select 自动编号 from 评委考生 where 面试代号=? and 类别='考生' and 考试科目=? and 序号=? limit 1"));
    Statement byAdmission = db.prepare(
        QStringLiteral("select 1 from 评委考生 where 面试代号=? and 类别='考生' and 准考证号=? and 自动编号<>'' limit 1"));
    for (int r = 1; r < rows.size(); ++r) {
        reportWorkProgress(r, rows.size());
        const QString record = rows[r].value(0).trimmed();
        // An admission match requires a stored record number, so such a row needs no new one.
        if (const QString admission = rows[r].value(kAdmissionAt).trimmed(); !admission.isEmpty()) {
            byAdmission.bind({code, admission});
            const bool found = byAdmission.next();
            // Reset so the statement can be bound again for the next row.
            byAdmission.reset();
            if (found) continue;
        }
        if (record.size() == 12) {
            byRecord.bind({code, record});
            const bool found = byRecord.next();
            byRecord.reset();
            if (found) continue;
        }
        byNumber.bind({code, rows[r].value(1).trimmed(), qint64(rows[r].value(2).trimmed().toDouble())});
        const bool found = byNumber.next();
        const QString stored = found ? byNumber.text(0) : QString();
        byNumber.reset();
        // An unmatched row with its own 12-character number is inserted under it and costs
        // nothing. With 3 rows unmatched and lacking one, and 1 matched row stored without one,
        // needed is 4.
        if ((!found && record.size() != 12) || (found && stored.isEmpty())) ++needed;
    }
    const int left = recordNumbersLeft(db, clock);
    if (needed > left)
        throw refused(QStringLiteral("Excel文件中有%1名考生需要新的记录编号，今天只剩%2个（每天最多9999个），"
                                     "没有导入任何数据。请分批在不同的日子导入，或在文件中填写系统编号。")
                          .arg(needed)
                          .arg(left));
}

int ImportCandidateWorkbook(Database& db, const Clock& clock, const QString& code, int interviewPercent,
                            int writtenPercent, const QVector<QStringList>& workbookRows, const QSet<QPoint>& computed) {
    const QVector<QStringList> rows = checkedCandidateRows(workbookRows, computed);
    checkRecordNumbersSuffice(db, clock, code, rows);
    QStringList rerank;  // subjects to re-rank, the one collected last first
    int taken = 0;
    QList<QPair<QString, QString>> touched;  // record, its marks and results before
    Transaction tx(db);
    for (int r = 1; r < rows.size(); ++r) {
        reportWorkProgress(r, rows.size());  // a stop rolls the whole import back
        const QStringList& cells = rows[r];
        QString record = cells.value(0).trimmed();
        if (record.size() != 12) record.clear();
        const QString subject = cells.value(1).trimmed();
        if (subject.isEmpty()) throw refused(QStringLiteral("考试科目不能为空"));
        bool ok = false;
        const double numberValue = cells.value(2).trimmed().toDouble(&ok);
        if (!ok || numberValue != double(qint64(numberValue)))
            throw refused(QStringLiteral("第%1行的面试序号不是整数：%2").arg(r + 1).arg(cells.value(2)));
        const int number = int(numberValue);

        // A candidate is found by admission number first (a second import of
        // the same list updates them), then by record number, then by subject and number.
        const QString admission = cells.value(kAdmissionAt).trimmed();
        QVariant found;
        bool byAdmission = false;
        if (!admission.isEmpty()) {
            found = db.scalar(QStringLiteral("select 自动编号 from 评委考生 where 面试代号=? and 类别='考生' and 准考证号=? "
                                             "and 自动编号<>'' limit 1"),
                              {code, admission});
            byAdmission = found.isValid();
        }
        // Tried only when the admission number found nobody, so an admission match wins over a
        // differing record number.
        if (!found.isValid() && !record.isEmpty())
            found = db.scalar(QStringLiteral("select 自动编号 from 评委考生 where 面试代号=? and 类别='考生' and 自动编号=?"),
                              {code, record});
        if (!found.isValid())
            found = db.scalar(QStringLiteral("select 自动编号 from 评委考生 where 面试代号=? and 类别='考生' and "
                                             "考试科目=? and 序号=? limit 1"),
                              {code, subject, number});
        QString oldSubject;
        if (!found.isValid()) {
            // The workbook's own 12-character number is kept for a new candidate; one is drawn
            // only when it has none.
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
            // False when only subject and number matched: the stored record number then replaces
            // the workbook's, and subject and 序号 already agree.
            const bool byRecord = byAdmission || (!record.isEmpty() && found.toString() == record);
            record = found.toString();
            if (byRecord) {
                const QString stored =
                    db.scalar(QStringLiteral("select 考试科目 from 评委考生 where 自动编号=?"), {record}).toString();
                if (stored != subject) {
                    // Remembered so the subject the candidate leaves can be ranked again along
                    // with the new one.
                    oldSubject = stored;
                    db.exec(QStringLiteral("update 评委考生 set 考试科目=? where 自动编号=?"), {subject, record});
                }
                // 序号 is rewritten only for an admission match; a record-number match can move the
                // subject but leaves the number stored.
                if (byAdmission) {
                    // A post's order drawn by lot is changed only by drawing again (with both PINs).
                    const int storedNumber =
                        db.scalar(QStringLiteral("select 序号 from 评委考生 where 自动编号=?"), {record}).toInt();
                    // Both subjects are asked, so a draw in the one left or the one entered blocks
                    // a changed number; an unchanged number passes.
                    if (storedNumber != number && (orderWasDrawn(db, code, subject) || orderWasDrawn(db, code, stored)))
                        throw refused(QStringLiteral("第%1行：科目“%2”的面试顺序已经抽签确定，名单中的序号%3与抽到的%4不同，没有导入。")
                                          .arg(r + 1).arg(subject).arg(number).arg(storedNumber));
                    db.exec(QStringLiteral("update 评委考生 set 序号=? where 自动编号=?"), {number, record});
                }
            }
        }
        // The recruitment list's fields: a blank cell keeps what is stored.
        for (const auto& [at, column] : {std::pair{kAdmissionAt, "准考证号"}, std::pair{kSexAt, "性别"},
                                         std::pair{kUnitAt, "报考单位"}, std::pair{kPostCodeAt, "职位代码"},
                                         std::pair{kIdNumberAt, "身份证号"}})
            if (const QString value = cells.value(at).trimmed(); !value.isEmpty())
                db.exec(QStringLiteral("update 评委考生 set %1=? where 自动编号=?").arg(QString::fromUtf8(column)), {value, record});
        // Taken before the name, room and marks below are written, so the comparison after ranking
        // shows what they changed.
        touched.push_back({record, candidateSnapshot(db, code, record)});
        db.exec(QStringLiteral("update 评委考生 set 姓名=? where 自动编号=?"), {cells.value(3).trimmed(), record});
        // A room named in the workbook is stored; a blank cell keeps the one known.
        bool roomMoved = false;
        if (const QString room = cells.value(5).trimmed(); !room.isEmpty()) {
            // A null room reads as '', so a first room counts as a move and causes a new ranking.
            roomMoved = db.scalar(QStringLiteral("select coalesce(考场, '') from 评委考生 where 自动编号=?"), {record}).toString() != room;
            if (roomMoved) db.exec(QStringLiteral("update 评委考生 set 考场=? where 自动编号=?"), {room, record});
        }

        // The updates below change nothing without a 考生得分 row, so a new candidate gets one first.
        if (!db.scalar(QStringLiteral("select 编号 from 考生得分 where 面试代号=? and 考生序号=?"), {code, record}).isValid())
            db.exec(QStringLiteral("insert into 考生得分 (面试代号, 考生序号) values (?, ?)"), {code, record});
        // Stored for every row, a blank cell included, unlike the room and the recruitment fields,
        // where a blank keeps the old value.
        const double written = roundMark(readMark(cells.value(4)));
        db.exec(QStringLiteral("update 考生得分 set 笔试得分=? where 面试代号=? and 考生序号=?"), {written, code, record});
        Statement marks =
            db.prepare(QStringLiteral("select 最后得分, 结构得分 from 考生得分 where 面试代号=? and 考生序号=?"));
        marks.bind({code, record});
        bool totalSet = false;
        if (marks.next()) {
            // The total is computed only once there is an interview mark above 0. With 80 at 60
            // percent and a written 70 at 40 percent it is (4800 + 2800) / 100 = 76.
            if (marks.real(0) > 0) {
                db.exec(QStringLiteral("update 考生得分 set 总成绩=? where 面试代号=? and 考生序号=?"),
                        {roundMark((marks.real(0) * interviewPercent + written * writtenPercent) / 100.0), code, record});
                totalSet = true;
            }
            // Worked out separately from 总成绩, so a candidate may get either total, both or
            // neither.
            if (marks.real(1) > 0) {
                db.exec(QStringLiteral("update 考生得分 set 结构总成绩=? where 面试代号=? and 考生序号=?"),
                        {roundMark((marks.real(1) * interviewPercent + written * writtenPercent) / 100.0), code, record});
                totalSet = true;
            }
        }
        if (totalSet || roomMoved) {
            // Each subject enters once: rows of A, B and A with no moves give B, A.
            for (const QString& s : {subject, oldSubject})
                if (!s.isEmpty() && !rerank.contains(s)) rerank.prepend(s);
        }
        ++taken;
    }
    // Every candidate whose written mark or totals changed is journalled.
    const ChangeSource change{clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QStringLiteral("本机"),
                              QStringLiteral("导入考生数据")};
    for (const QString& subject : rerank) rankAndBalanceSubject(db, change, code, subject);
    // Ranking comes first because it can change the results in the snapshot; a candidate whose
    // snapshot is equal gets no entry.
    for (const auto& [record, before] : touched) {
        const QString after = candidateSnapshot(db, code, record);
        if (after != before) journalChange(db, change, code, record, before, after);
    }
    // Imported rows, rankings and journal entries share the transaction, so they are stored
    // together or not at all.
    tx.commit();
    return taken;
}

}  // namespace kelvor
