#include "setup/InterviewSetup.h"

#include "store/Clock.h"
#include "store/Database.h"
#include "scoring/Marks.h"
#include "scoring/Ranking.h"
#include "scoring/SecondAveraging.h"
#include "store/Schema.h"
#include "scoring/Tally.h"

#include <QSet>

namespace kelvor {

namespace {

DbError refused(const QString& text) { return DbError(text, DbError::Kind::Refused); }

}  // namespace

QVector<StructureItem> loadStructureItems(Database& db, const QString& code) {
    Statement st = db.prepare(QStringLiteral("select 序号, 显示名称, 占分比 from 结构字段 where 面试代号=? order by 序号"));
    st.bind({code});
    QVector<StructureItem> items;
    while (st.next()) items.push_back({int(st.integer(0)), st.text(1), int(st.integer(2))});
    return items;
}

QString addInterview(Database& db, const Clock& clock, const QString& name, int interviewPercent,
                     int writtenPercent) {
    if (interviewPercent + writtenPercent == 0)
        throw refused(QStringLiteral("面试和笔试百分比不能均为0，请输入面试和笔试成绩占总成绩的百分比！"));
    if (db.scalar(QStringLiteral("select count(*) from 面试名称 where 面试名称=?"), {name}).toInt() > 0)
        throw refused(QStringLiteral("已经存在该面试名称，请重新输入！"));

    QDateTime created = clock.now();
    QString code = created.toString(QStringLiteral("yyyyMMddhhmmss"));
    const QString newest = db.scalar(QStringLiteral("select max(面试代号) from 面试名称")).toString();
    if (!newest.isEmpty() && code <= newest) {
        created = QDateTime::fromString(newest, QStringLiteral("yyyyMMddhhmmss")).addSecs(1);
        code = created.toString(QStringLiteral("yyyyMMddhhmmss"));
    }
    Transaction tx(db);
    db.exec(QStringLiteral("insert into 面试名称 (面试代号, 面试名称, 占分比, 笔试比) values (?, ?, ?, ?)"),
            {code, name, interviewPercent, writtenPercent});
    tx.commit();
    return code;
}

void deleteInterview(Database& db, const QString& code, const ChangeSource& change) {
    Transaction tx(db);
    // Every candidate that held marks or results leaves its last state in the journal.
    Statement held = db.prepare(QStringLiteral(
        "select 考生序号 from 考生得分 where 面试代号=? and (最后得分>0 or 笔试得分>0 or 结构得分>0) order by 编号"));
    held.bind({code});
    QStringList records;
    while (held.next()) records << held.text(0);
    for (const QString& record : records)
        journalChange(db, change, code, record, candidateSnapshot(db, code, record), QString());
    for (const char16_t* table : {u"面试名称", u"结构字段", u"评委考生", u"考官打分", u"考生得分", u"结构得分", u"二次平均系数"})
        db.exec(QStringLiteral("delete from %1 where 面试代号=?").arg(QString::fromUtf16(table)), {code});
    tx.commit();
}

void modifyInterview(Database& db, const QString& code, const QString& name, int interviewPercent,
                     int writtenPercent, const ChangeSource& change) {
    if (name.isEmpty()) throw refused(QStringLiteral("面试名称不能为空，请输入面试名称！"));
    if (interviewPercent + writtenPercent == 0)
        throw refused(QStringLiteral("面试和笔试百分比不能均为0，请输入面试和笔试成绩占总成绩的百分比！"));
    if (db.scalar(QStringLiteral("select count(*) from 面试名称 where 面试名称=? and 面试代号<>?"), {name, code}).toInt() > 0)
        throw refused(QStringLiteral("已经存在该面试名称，请重新输入！"));
    QVector<int> weights;
    for (const StructureItem& item : loadStructureItems(db, code)) weights << item.weight;

    Transaction tx(db);
    db.exec(QStringLiteral("update 面试名称 set 面试名称=?, 占分比=?, 笔试比=? where 面试代号=?"),
            {name, interviewPercent, writtenPercent, code});
    // Each marked candidate is tallied again from its stored marks.
    Statement marked = db.prepare(QStringLiteral(
        "select r.考生序号, p.考试科目 from 考生得分 r join 评委考生 p on p.自动编号=r.考生序号 "
        "where r.面试代号=? and r.最后得分>0 order by r.编号"));
    marked.bind({code});
    QVector<QPair<QString, QString>> candidates;
    while (marked.next()) candidates.push_back({marked.text(0), marked.text(1)});
    QSet<QString> subjects;
    for (const auto& [record, subject] : candidates) {
        TallyRequest rq;
        rq.interviewCode = code;
        rq.recordNumber = record;
        rq.itemWeights = weights;
        rq.interviewPercent = interviewPercent;
        rq.writtenPercent = writtenPercent;
        rq.deferRanking = true;
        rq.change = change;
        QString columns = QStringLiteral("面试总分");
        for (int k = 1; k <= weights.size(); ++k) columns += QStringLiteral(", ") + structureMarkColumn(k);
        Statement rows = db.prepare(QStringLiteral("select ") + columns +
                                    QStringLiteral(" from 考官打分 where 面试代号=? and 考生序号=? order by 评委序号, 自动编号"));
        rows.bind({code, record});
        while (rows.next()) {
            QStringList row;
            for (int c = 0; c <= weights.size(); ++c) row << markText(rows.value(c));
            rq.marks << row;
        }
        tallyWithinTransaction(db, rq);
        subjects.insert(subject);
    }
    for (const QString& subject : subjects) rankAndBalanceSubject(db, change, code, subject);
    tx.commit();
}

bool structureLocked(Database& db, const QString& code) {
    return db.scalar(QStringLiteral("select sum(结构得分) from 考生得分 where 面试代号=?"), {code}).toDouble() > 0;
}

void saveStructureItem(Database& db, const QString& code, int number, const QString& name, int weight,
                       const std::function<bool(int)>& acceptTotal) {
    if (structureLocked(db, code))
        throw refused(QStringLiteral("您已经录入了该面试的结构分，不能再增加修改面试结构了！"));
    if (name.isEmpty()) throw refused(QStringLiteral("您还没有录入面试结构的显示名称，请先录入显示名称！"));
    const bool exists =
        db.scalar(QStringLiteral("select count(*) from 结构字段 where 面试代号=? and 序号=?"), {code, number}).toInt() > 0;
    if (!exists) {
        if (db.scalar(QStringLiteral("select count(*) from 结构字段 where 面试代号=? and 显示名称=?"), {code, name})
                .toInt() > 0)
            throw refused(QStringLiteral("您已经录入了该面试的结构显示名称，不能再增加此结构名称了！"));
        const int items = db.scalar(QStringLiteral("select count(*) from 结构字段 where 面试代号=?"), {code}).toInt();
        const int judges =
            db.scalar(QStringLiteral("select count(*) from 评委考生 where 面试代号=? and 类别='评委'"), {code}).toInt();
        if (items == 0 && judges > kJudgeMarkColumns)
            throw refused(QStringLiteral("该面试已有%1位评委，结构化面试最多只能有%2位评委。请先删除多出的评委，再增加结构要素！")
                              .arg(judges)
                              .arg(kJudgeMarkColumns));
        if (items >= kStructureMarkColumns)
            throw refused(QStringLiteral("一个面试最多只能有%1个结构要素，不能再增加了！").arg(kStructureMarkColumns));
    }
    // The items' shares make up the interview mark; the caller may ask about more than 100 in all.
    const int total = weight + db.scalar(QStringLiteral("select coalesce(sum(占分比), 0) from 结构字段 "
                                                        "where 面试代号=? and 序号<>?"),
                                         {code, number})
                                   .toInt();
    if (acceptTotal && total > 100 && !acceptTotal(total)) return;
    Transaction tx(db);
    if (exists)
        db.exec(QStringLiteral("update 结构字段 set 显示名称=?, 占分比=? where 面试代号=? and 序号=?"),
                {name, weight, code, number});
    else
        db.exec(QStringLiteral("insert into 结构字段 (面试代号, 序号, 显示名称, 占分比) values (?, ?, ?, ?)"),
                {code, number, name, weight});
    tx.commit();
}

void checkStructureItemDeletable(Database& db, const QString& code) {
    if (structureLocked(db, code))
        throw refused(QStringLiteral("您已经录入了该面试的结构分，不能再删除面试结构了！"));
}

void deleteStructureItem(Database& db, const QString& code, int number) {
    checkStructureItemDeletable(db, code);
    Transaction tx(db);
    db.exec(QStringLiteral("delete from 结构字段 where 面试代号=? and 序号=?"), {code, number});
    tx.commit();
}

}  // namespace kelvor
