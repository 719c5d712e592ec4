/*
 * Builds candidate workbook rows in memory from a mapped list, reading the database only to settle
 * numbers. The mapping is checked first, then each row is read through it, given a number where
 * the list has none, and added to the output. Row faults are gathered on the way and thrown
 * together at the end, so a caller gets either every usable row or none.
 */
#include "roster/RecruitmentList.h"

#include "exchange/CandidateWorkbook.h"
#include "store/Database.h"
#include "store/DbError.h"

#include <QHash>

namespace kelvor {

namespace {

DbError refused(const QString& text) { return DbError(text, DbError::Kind::Refused); }

// An unmapped field and a row too short to reach its column both come back as an empty string, so
// callers need only one test for a missing value.
QString cellOf(const QStringList& row, const QVector<RosterField>& mapping, RosterField field) {
    const qsizetype at = mapping.indexOf(field);
    return at < 0 ? QString() : row.value(at).trimmed();
}

}  // namespace

// The four titles may stand in any order and among other columns; one of them missing is enough to
// say no.
bool isCandidateTemplate(const QStringList& headings) {
    QStringList trimmed;
    for (const QString& h : headings) trimmed << h.trimmed();
    return trimmed.contains(QStringLiteral("系统编号")) && trimmed.contains(QStringLiteral("面试序号")) &&
           trimmed.contains(QStringLiteral("考试科目")) && trimmed.contains(QStringLiteral("姓名"));
}

QVector<QStringList> workbookRowsOfList(Database& db, const QString& code, const QVector<QStringList>& list,
                                        const QVector<RosterField>& mapping, bool keepIdNumbers) {
    if (const QStringList problems = mappingProblems(mapping); !problems.isEmpty())
        throw refused(QStringLiteral("列的对应关系有问题，没有导入任何数据：\n") + problems.join(QLatin1Char('\n')));
    QStringList problems;
    QHash<QString, int> nextNumber;  // subject -> the next free 序号
    // The coalesce turns a subject without candidates into 0, so its first free number is 1.
    Statement highest = db.prepare(
        QStringLiteral("select coalesce(max(序号), 0) from 评委考生 where 面试代号=? and 类别='考生' and 考试科目=?"));
    // The subject is selected, not filtered on, and compared by the caller: a candidate found
    // under another subject does not lend this row a number.
    Statement byAdmission = db.prepare(QStringLiteral(
        "select 序号, 考试科目 from 评委考生 where 面试代号=? and 类别='考生' and 准考证号=? and 自动编号<>'' limit 1"));
    QVector<QStringList> out{QStringList{QStringLiteral("系统编号"), QStringLiteral("考试科目"), QStringLiteral("面试序号"),
                                         QStringLiteral("姓名"), QStringLiteral("笔试得分"), QStringLiteral("考场")} +
                             admissionTitles()};
    for (int r = 1; r < list.size(); ++r) {
        const QStringList& row = list[r];
        const int line = r + 1;
        bool blank = true;
        for (const QString& cell : row) blank = blank && cell.trimmed().isEmpty();
        if (blank) continue;
        const QString name = cellOf(row, mapping, RosterField::Name);
        const QString subject = cellOf(row, mapping, RosterField::Subject);
        const QString admission = cellOf(row, mapping, RosterField::AdmissionNumber);
        if (name.isEmpty()) problems << QStringLiteral("第%1行没有姓名").arg(line);
        if (subject.isEmpty()) problems << QStringLiteral("第%1行没有考试科目（报考职位）").arg(line);
        QString number = cellOf(row, mapping, RosterField::Number);
        if (number.isEmpty() && !subject.isEmpty()) {
            // Kept for a candidate already known by admission number in the same subject.
            if (!admission.isEmpty()) {
                byAdmission.bind({code, admission});
                if (byAdmission.next() && byAdmission.text(1) == subject) number = QString::number(byAdmission.integer(0));
                byAdmission.reset();
            }
            if (number.isEmpty()) {
                // The database is asked once for each subject and the hash counts on from there.
                // With 12 as the highest stored number, the first two unnumbered rows get 13 and
                // 14.
                if (!nextNumber.contains(subject)) {
                    highest.bind({code, subject});
                    nextNumber.insert(subject, highest.next() ? int(highest.integer(0)) + 1 : 1);
                    highest.reset();
                }
                number = QString::number(nextNumber[subject]++);
            }
        }
        // The cells must follow the order of the heading row above. An ID number that is not kept
        // still leaves an empty cell, so the row keeps its width.
        out << QStringList{cellOf(row, mapping, RosterField::RecordNumber),
                           subject,
                           number,
                           name,
                           cellOf(row, mapping, RosterField::WrittenMark),
                           cellOf(row, mapping, RosterField::Room),
                           admission,
                           cellOf(row, mapping, RosterField::Sex),
                           cellOf(row, mapping, RosterField::Unit),
                           cellOf(row, mapping, RosterField::PostCode),
                           keepIdNumbers ? cellOf(row, mapping, RosterField::IdNumber) : QString()};
    }
    if (!problems.isEmpty()) throw refused(rowProblemsText(QStringLiteral("名单"), problems));
    return out;
}

}  // namespace kelvor
