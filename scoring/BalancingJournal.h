#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

namespace kelvor {

class Database;
struct ChangeSource;
struct JournalRow;
struct PublishedChangeConsent;

// A balancing of a subject (or its undoing) journalled as what it is: one
// row for the subject (no candidate of its own), its operation "二次平均（R=…）"
// or "取消二次平均", holding the coefficients before and after and each
// moved candidate's results before and after:
//   修改前 {"v":2,"系数":"R=…；一考场：…","考生":{record:[最后得分,原始得分,总成绩],…}}
//   修改后 {"v":2,"系数":"…","考生":{record:[最后得分,原始得分,总成绩,"一考场 系数0.9831"],…}}
// A saved candidate's own row carries its balanced result already; the
// moves of the others are read from these rows by the check and shown in
// their histories.

struct BalancedResults {
    QVariant final, raw, total;  // 最后得分, 原始得分 (empty when not balanced), 总成绩
    QString how;                 // "一考场 系数0.9831", "未参加平衡"
};

struct BalancingMove {
    QString record;
    BalancedResults before, after;
};

// Appends the row inside the caller's transaction; a published subject is
// refused without both people's consent, as any change to a result.
void journalBalancing(Database& db, const ChangeSource& change, const QString& interviewCode, const QString& subject,
                      const QString& coefficientsBefore, const QString& coefficientsAfter,
                      const QVector<BalancingMove>& moves, const PublishedChangeConsent* consent);

bool isBalancingRow(const JournalRow& row);
// The results a balancing row set (or had before), by candidate.
QHash<QString, BalancedResults> balancedResultsIn(const QString& text);

// The balancing rows of an interview after `afterSequence`, oldest first.
QVector<JournalRow> balancingRowsAfter(Database& db, const QString& interviewCode, qint64 afterSequence);

}  // namespace kelvor
