#include "scoring/EntryTally.h"

#include "store/Database.h"
#include "store/EntryReceipts.h"
#include "store/Interviews.h"
#include "scoring/Marks.h"
#include "scoring/Tally.h"

#include <QSet>

namespace kelvor {

namespace {

DbError refused(const QString& text) { return DbError(text, DbError::Kind::Refused); }

// Judge numbers the candidate's rows will have once the missing ones exist:
// the interview's judges and any judge row the candidate already has.
QSet<qint64> judgeNumbersFor(Database& db, const QString& code, const QString& record) {
    QSet<qint64> numbers;
    Statement roster = db.prepare(QStringLiteral("select 序号 from 评委考生 where 面试代号=? and 类别='评委'"));
    roster.bind({code});
    while (roster.next()) numbers.insert(roster.integer(0));
    Statement rows = db.prepare(QStringLiteral("select 评委序号 from 考官打分 where 面试代号=? and 考生序号=?"));
    rows.bind({code, record});
    while (rows.next()) numbers.insert(rows.integer(0));
    return numbers;
}

}  // namespace

QString tallyEntryMessage(Database& db, const EntryMarks& entry, const QString& messageId,
                          const QString& receivedAt, const std::optional<ChangeSource>& change) {
    Transaction tx(db);
    const QString pair = tallyEntryWithinTransaction(db, entry, change);
    if (!messageId.isEmpty()) storeReceipt(db, messageId, QStringLiteral("defen") + pair, receivedAt);
    tx.commit();
    return pair;
}

QString tallyEntryWithinTransaction(Database& db, const EntryMarks& entry, const std::optional<ChangeSource>& change,
                                    QString* unrankedSubject) {
    const QString& code = entry.interviewCode;
    const QString& record = entry.recordNumber;

    const std::optional<InterviewInfo> interview = findInterview(db, code);
    if (!interview) throw refused(QStringLiteral("本机没有代号为%1的面试。").arg(code));
    TallyRequest rq;
    rq.interviewCode = code;
    rq.recordNumber = record;
    rq.interviewPercent = interview->interviewPercent;
    rq.writtenPercent = interview->writtenPercent;

    const QVariant candidate = db.scalar(
        QStringLiteral("select count(*) from 评委考生 where 自动编号=? and 面试代号=? and 类别='考生'"),
        {record, code});
    if (candidate.toInt() == 0) throw refused(QStringLiteral("本机该面试中没有记录编号为%1的考生。").arg(record));

    Statement weights = db.prepare(QStringLiteral("select 占分比 from 结构字段 where 面试代号=? order by 序号"));
    weights.bind({code});
    while (weights.next()) rq.itemWeights.push_back(int(weights.integer(0)));

    const int items = int(rq.itemWeights.size());
    const int judges = int(judgeNumbersFor(db, code, record).size());
    bool fits = entry.groups.size() == items + 1;
    for (const QStringList& group : entry.groups) fits = fits && group.size() == judges;
    if (!fits)
        throw refused(QStringLiteral("收到的成绩与本机面试不符：本机有%1位评委、%2个结构要素，"
                                     "收到%3组成绩。请核对两边的数据库是否相同。")
                          .arg(judges)
                          .arg(items)
                          .arg(entry.groups.size()));

    // Row j of the matrix: judge j's total, then its marks for items 1..M.
    rq.marks.resize(judges);
    for (int j = 0; j < judges; ++j)
        for (const QStringList& group : entry.groups) rq.marks[j].push_back(group[j]);

    // A received mark must be a number from 0 to 100. The sender turns what
    // its scorer typed into numbers before sending, so a text that is not a
    // number ("0x50", "85,5") is refused like one out of range, never stored
    // as 0 with a success reply.
    const MarkCheck check = checkMarks(rq.marks, items);
    if (!check.outOfRange.isEmpty() || !check.notNumbers.isEmpty()) {
        const QPoint cell = !check.outOfRange.isEmpty() ? check.outOfRange.first() : check.notNumbers.first();
        throw refused(QStringLiteral("收到的第%1组成绩中第%2位评委的分数“%3”不在0到100之间。")
                          .arg(cell.x() + 1)
                          .arg(cell.y() + 1)
                          .arg(rq.marks[cell.y()][cell.x()].left(20)));
    }

    rq.change = change;
    rq.deferRanking = unrankedSubject != nullptr;
    createMissingJudgeRows(db, code, record);
    const TallyOutcome out = tallyWithinTransaction(db, rq);
    if (unrankedSubject) *unrankedSubject = out.unrankedSubject;
    // The sending room compares the pair with its own tally of the same
    // marks: it is answered with the result before any balancing across
    // rooms (which only Kelvor, holding every room's results, can do).
    return markText(out.rawFinalMark) + QStringLiteral(":") + markText(out.structureMark);
}

}  // namespace kelvor
