#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

class Clock;
class Database;

// The candidate workbook: "系统编号", "考试科目", "面试序号", "姓名", "笔试得分",
// one row per candidate. Exported as the template; a filled-in copy brings
// names and written marks back. Refusals throw DbError (Refused).

// Writes the candidates of an interview that have a results row.
void ExportCandidateWorkbook(Database& db, const QString& code, const QString& path);

// Copies Data.mdb into the backup folder as "yyyyMMddhhmmss备份.mdb"; returns its file name.
QString BackupCopy(Database& db, const QString& programFolder, const Clock& clock);

// Creates or updates the candidates of the workbook's rows (the first row is
// the heading) in one transaction: matched by record number, else by subject
// and number; names and written marks stored; totals recomputed and the
// affected subjects re-ranked. Returns the number of rows taken.
int ImportCandidateWorkbook(Database& db, const Clock& clock, const QString& code, int interviewPercent,
                            int writtenPercent, const QVector<QStringList>& rows);

}  // namespace kelvor
