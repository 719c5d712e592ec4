#pragma once

#include <QPoint>
#include <QSet>

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

class Clock;
class Database;

// The candidate workbook: "系统编号", "考试科目", "面试序号", "姓名", "笔试得分",
// "考场", one row per candidate (a workbook without 考场 is read as well; a
// blank room keeps the one stored). Exported as the template; a filled-in copy brings
// names and written marks back. Refusals throw DbError (Refused).

// The refusal of a list with problems: `lead` (what was read), then the
// first twenty problems, one a line, and how many there were in all.
QString rowProblemsText(const QString& lead, const QStringList& problems);

// The recruitment list's columns a workbook may carry after 考场, kept with
// each candidate: 准考证号, 性别, 报考单位, 职位代码, 身份证号.
const QStringList& admissionTitles();

// Writes the candidates of an interview that have a results row.
void ExportCandidateWorkbook(Database& db, const QString& code, const QString& path);

// The workbook's rows in template order (系统编号, 考试科目, 面试序号, 姓名,
// 笔试得分, 考场, then the admission titles, empty where the workbook has no
// such column), the columns found by their titles in the heading row. Before
// anything is written it refuses, naming the rows: a missing title, a row
// without subject, a 面试序号 that is not a whole number from 1 to 99999, a
// 笔试得分 that is not a number from 0 to 100, a formula or error value in
// either number column, a subject or name longer than the database keeps,
// and two rows for the same candidate (or the same 准考证号); a 身份证号 that
// is not 15 or 18 characters. A blank 笔试得分 is 0.
QVector<QStringList> checkedCandidateRows(const QVector<QStringList>& rows, const QSet<QPoint>& computed);

// Refuses, before anything is written, a workbook whose new candidates need
// more record numbers than today has left (9999 a day). `rows` are checked
// rows as checkedCandidateRows gives them.
void checkRecordNumbersSuffice(Database& db, const Clock& clock, const QString& code, const QVector<QStringList>& rows);

// Creates or updates the candidates of the workbook's rows (the first row is
// the heading) in one transaction: matched by 准考证号, else by record
// number, else by subject and number (one found by 准考证号 takes the row's
// subject and 序号); names and written marks stored; totals recomputed and the
// affected subjects re-ranked. Returns the number of rows taken. The rows
// are checked as checkedCandidateRows does.
int ImportCandidateWorkbook(Database& db, const Clock& clock, const QString& code, int interviewPercent,
                            int writtenPercent, const QVector<QStringList>& rows, const QSet<QPoint>& computed = {});

}  // namespace kelvor
