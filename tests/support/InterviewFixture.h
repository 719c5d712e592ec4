/*
 * Prepares an interview with items and judges in a temporary database and lets a test save marks
 * and read the results. The constructor keeps the weights and percentages it gave the interview,
 * and request() repeats them for every tally, so the two agree. Candidates come first, since their
 * record numbers are what save() and result() work with.
 */
#pragma once

#include "scoring/Tally.h"
#include "support/TempDatabase.h"
#include "tools/DemoData.h"

namespace kelvor::test {

// A temporary database holding one interview with judges, ready for tallies.
struct InterviewFixture : TempDatabase {
    QString code;
    QVector<int> weights;
    int interviewPercent;
    int writtenPercent;

    // The base class is built first, so db and clock are ready when the body adds the interview.
    // Judges are added after it because they need its code.
    InterviewFixture(const QVector<int>& itemWeights, int judges, int interviewPct = 60, int writtenPct = 40,
                     const std::optional<ServerLocation>& cluster = testServer())
        : TempDatabase(QStringLiteral("secret"), cluster),
          weights(itemWeights),
          interviewPercent(interviewPct),
          writtenPercent(writtenPct) {
        QVector<demo::Item> items;
        // Weights {30, 70} give 要素1 with 30 and 要素2 with 70.
        for (int i = 0; i < itemWeights.size(); ++i)
            items.push_back({QStringLiteral("要素%1").arg(i + 1), itemWeights[i]});
        code = demo::addInterview(*db, clock.now(), QStringLiteral("测试面试"), interviewPct, writtenPct, items);
        demo::addJudges(*db, clock, code, judges);
    }

    QStringList candidates(const QString& subject, int count, const QVector<double>& written = {}) {
        const QStringList records = demo::addCandidates(*db, clock, code, subject, count, {}, written);
        // Each candidate gets the judges' rows here, before any marks are saved.
        for (const QString& r : records) demo::addJudgeRows(*db, code, r);
        return records;
    }

    TallyRequest request(const QString& record, const QVector<QStringList>& marks) const {
        TallyRequest rq;
        rq.interviewCode = code;
        rq.recordNumber = record;
        rq.marks = marks;
        rq.itemWeights = weights;
        rq.interviewPercent = interviewPercent;
        rq.writtenPercent = writtenPercent;
        return rq;
    }

    TallyOutcome save(const QString& record, const QVector<QStringList>& marks) {
        return tallyCandidate(*db, request(record, marks));
    }

    // One unstructured judge total per row.
    TallyOutcome saveTotals(const QString& record, const QStringList& totals) {
        // Totals {"80", "90"} become {{"80"}, {"90"}}: one list per judge with a single mark.
        QVector<QStringList> marks;
        for (const QString& t : totals) marks.push_back({t});
        return save(record, marks);
    }

    QVariant result(const QString& record, const QString& column) {
        // A column name cannot be bound, so it goes into the text; the record is bound.
        return db->scalar(QStringLiteral("select %1 from 考生得分 where 考生序号=?").arg(column), {record});
    }
};

}  // namespace kelvor::test
