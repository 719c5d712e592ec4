#include "tools/DemoData.h"

#include "store/Database.h"
#include "scoring/Marks.h"
#include "store/RecordNumber.h"
#include "scoring/SecondAveraging.h"
#include "scoring/Tally.h"

#include <QRandomGenerator>

namespace kelvor::demo {

QString addInterview(Database& db, const QDateTime& createdAt, const QString& name, int interviewPercent,
                     int writtenPercent, const QVector<Item>& items) {
    const QString code = createdAt.toString(QStringLiteral("yyyyMMddhhmmss"));
    Transaction tx(db);
    db.exec(QStringLiteral("insert into 面试名称 (面试代号, 面试名称, 占分比, 笔试比) values (?, ?, ?, ?)"),
            {code, name, interviewPercent, writtenPercent});
    for (int k = 0; k < items.size(); ++k)
        db.exec(QStringLiteral("insert into 结构字段 (面试代号, 序号, 显示名称, 占分比) values (?, ?, ?, ?)"),
                {code, k + 1, items[k].name, items[k].weight});
    tx.commit();
    return code;
}

void addJudges(Database& db, const Clock& clock, const QString& code, int count, const QStringList& names) {
    Transaction tx(db);
    for (int i = 1; i <= count; ++i)
        db.exec(QStringLiteral("insert into 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                               "values (?, ?, '评委', '', ?, ?)"),
                {nextRecordNumber(db, clock), code, i, names.value(i - 1)});
    tx.commit();
}

QStringList addCandidates(Database& db, const Clock& clock, const QString& code, const QString& subject,
                          int count, const QStringList& names, const QVector<double>& writtenMarks) {
    QStringList records;
    Transaction tx(db);
    for (int i = 1; i <= count; ++i) {
        const QString record = nextRecordNumber(db, clock);
        db.exec(QStringLiteral("insert into 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                               "values (?, ?, '考生', ?, ?, ?)"),
                {record, code, subject, i, names.value(i - 1)});
        db.exec(QStringLiteral("insert into 考生得分 (面试代号, 考生序号, 笔试得分, 最后得分, 最高分, 最低分, 排名, "
                               "总成绩, 总排名, 结构得分, 结构总成绩, 结构排名, 结构总排名) "
                               "values (?, ?, ?, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)"),
                {code, record, writtenMarks.value(i - 1)});
        records << record;
    }
    tx.commit();
    return records;
}

void addJudgeRows(Database& db, const QString& code, const QString& record) {
    Transaction tx(db);
    createMissingJudgeRows(db, code, record);
    tx.commit();
}

namespace {

const QStringList kSurnames = {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"),
                               QStringLiteral("刘"), QStringLiteral("陈"), QStringLiteral("杨"),
                               QStringLiteral("赵"), QStringLiteral("黄"), QStringLiteral("周")};
const QStringList kGivenNames = {QStringLiteral("建国"), QStringLiteral("晓燕"), QStringLiteral("志强"),
                                 QStringLiteral("丽娟"), QStringLiteral("海涛"), QStringLiteral("文静"),
                                 QStringLiteral("明辉"), QStringLiteral("雪梅")};

QStringList people(QRandomGenerator& random, int count) {
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << kSurnames[random.bounded(int(kSurnames.size()))] +
                     kGivenNames[random.bounded(int(kGivenNames.size()))];
    return names;
}

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

// Ten-point structure marks around a candidate's level, or hundred-point totals.
QVector<QStringList> marksFor(QRandomGenerator& random, int judges, int items) {
    const double level = 6.5 + random.bounded(3.0);
    QVector<QStringList> rows;
    for (int j = 0; j < judges; ++j) {
        QStringList row;
        if (items == 0) {
            row << oneDecimal(level * 10 + random.bounded(8.0) - 4);
        } else {
            row << QString();
            for (int k = 0; k < items; ++k) row << oneDecimal(std::min(10.0, level + random.bounded(1.6) - 0.8));
        }
        rows << row;
    }
    return rows;
}

void markSubject(Database& db, const Clock& clock, QRandomGenerator& random, const QString& code,
                 const QString& subject, int count, int judges, const QVector<Item>& items, int percent,
                 int written) {
    QVector<double> writtenMarks;
    for (int i = 0; i < count; ++i) writtenMarks << roundMark(60 + random.bounded(30.0));
    const QStringList records = addCandidates(db, clock, code, subject, count, people(random, count), writtenMarks);
    QVector<int> weights;
    for (const Item& item : items) weights << item.weight;
    // The last candidate of each subject is left unmarked, as during a real day.
    for (int i = 0; i + 1 < records.size(); ++i) {
        addJudgeRows(db, code, records[i]);
        TallyRequest rq;
        rq.interviewCode = code;
        rq.recordNumber = records[i];
        rq.marks = marksFor(random, judges, int(items.size()));
        rq.itemWeights = weights;
        rq.interviewPercent = percent;
        rq.writtenPercent = written;
        // Saved as on the day, so the demo's change journal has its rows.
        rq.change = ChangeSource{clock.now().addSecs(60 * i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                 QStringLiteral("本机"), QStringLiteral("保存")};
        tallyCandidate(db, rq);
    }
}

}  // namespace

void fillDemoDatabase(Database& db, const Clock& clock) {
    QRandomGenerator random(20261212);
    const QDateTime created = clock.now();

    const QVector<Item> items = {{QStringLiteral("综合分析"), 25}, {QStringLiteral("计划组织"), 20},
                                 {QStringLiteral("人际沟通"), 20}, {QStringLiteral("应变能力"), 20},
                                 {QStringLiteral("言语表达"), 15}};
    const QString structured =
        addInterview(db, created.addSecs(-3600), QStringLiteral("公务员录用结构化面试"), 50, 50, items);
    addJudges(db, clock, structured, 7, people(random, 7));
    markSubject(db, clock, random, structured, QStringLiteral("综合管理岗"), 8, 7, items, 50, 50);
    markSubject(db, clock, random, structured, QStringLiteral("行政执法岗"), 6, 7, items, 50, 50);

    const QString plain = addInterview(db, created, QStringLiteral("事业单位招聘面试"), 60, 40);
    addJudges(db, clock, plain, 5, people(random, 5));
    markSubject(db, clock, random, plain, QStringLiteral("教师岗"), 6, 5, {}, 60, 40);
    markSubject(db, clock, random, plain, QStringLiteral("医护岗"), 5, 5, {}, 60, 40);
    // 教师岗 was interviewed in two rooms and is balanced across them.
    db.exec(QStringLiteral("update 评委考生 set 考场=case when 序号<=3 then '一考场' else '二考场' end "
                           "where 面试代号=? and 类别='考生' and 考试科目='教师岗'"),
            {plain});
    const ChangeSource balancing{clock.now().addSecs(3600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                 QStringLiteral("本机"), QStringLiteral("二次平均")};
    setBalancingSettings(db, plain, {true, 2}, balancing);
    balanceSubject(db, balancing, plain, QStringLiteral("教师岗"), {});
}

}  // namespace kelvor::demo
