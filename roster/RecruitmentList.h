#pragma once

#include "roster/RosterList.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

class Database;

// A recruitment list (its first row the headings), mapped column by column,
// as the rows of a candidate workbook (the template's titles and the
// admission titles), so that one check and one import take both. A row's
// 序号 is the list's own where a column is mapped to it, else the one of the
// candidate its 准考证号 finds, else the next free number of its subject, in
// the list's order. 身份证号 is carried only when `keepIdNumbers`. Before
// anything is written it refuses (DbError, Refused), naming the rows: a
// mapping that lacks 姓名 or 考试科目 or maps a field twice, a row without
// a name or a subject.
QVector<QStringList> workbookRowsOfList(Database& db, const QString& interviewCode, const QVector<QStringList>& list,
                                        const QVector<RosterField>& mapping, bool keepIdNumbers);

// Whether a table's heading row is Kelvor's own candidate template (then it
// is imported as the template always was).
bool isCandidateTemplate(const QStringList& headings);

}  // namespace kelvor
