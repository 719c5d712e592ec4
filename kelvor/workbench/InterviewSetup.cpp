/*
 * Creates and deletes interviews and edits their structure items. Input that breaks a rule is
 * refused with a DbError before anything is written, and the writes run inside a transaction that
 * takes effect with its commit. The interview code links the tables, so deleteInterview clears
 * them by that code. Once structureLocked reports recorded marks, saveStructureItem and
 * deleteStructureItem both refuse to change the structure.
 */
#include "kelvor/workbench/InterviewSetup.h"

#include "core/Clock.h"
#include "core/Database.h"
#include "core/Schema.h"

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
    // Codes are 14-digit times, so comparing them as text compares them by time. This catches a
    // second interview within the same second and a clock that was set back.
    if (!newest.isEmpty() && code <= newest) {
        // Adding the second through QDateTime carries over correctly: after a code ending in
        // 120059 comes 120100, not 120060.
        created = QDateTime::fromString(newest, QStringLiteral("yyyyMMddhhmmss")).addSecs(1);
        code = created.toString(QStringLiteral("yyyyMMddhhmmss"));
    }
    Transaction tx(db);
    db.exec(QStringLiteral("insert into 面试名称 (面试代号, 面试名称, 占分比, 笔试比) values (?, ?, ?, ?)"),
            {code, name, interviewPercent, writtenPercent});
    tx.commit();
    return code;
}

void deleteInterview(Database& db, const QString& code) {
    Transaction tx(db);
    // A table name cannot be a bound parameter, so it is put into the SQL from this fixed list,
    // while the code is bound. One transaction covers the six tables, so an interview is not left
    // half deleted.
    for (const char16_t* table : {u"面试名称", u"结构字段", u"评委考生", u"考官打分", u"考生得分", u"结构得分"})
        db.exec(QStringLiteral("delete from %1 where 面试代号=?").arg(QString::fromUtf16(table)), {code});
    tx.commit();
}

bool structureLocked(Database& db, const QString& code) {
    // With no rows the sum is null and reads as 0, which leaves the structure open; a sum above 0
    // locks it.
    return db.scalar(QStringLiteral("select sum(结构得分) from 考生得分 where 面试代号=?"), {code}).toDouble() > 0;
}

void saveStructureItem(Database& db, const QString& code, int number, const QString& name, int weight) {
    if (structureLocked(db, code))
        throw refused(QStringLiteral("您已经录入了该面试的结构分，不能再增加修改面试结构了！"));
    if (name.isEmpty()) throw refused(QStringLiteral("您还没有录入面试结构的显示名称，请先录入显示名称！"));
    Transaction tx(db);
    // The number decides between the two paths: a known one updates name and weight, a new one
    // adds an item. The name and count checks apply to adding.
    const bool exists =
        db.scalar(QStringLiteral("select count(*) from 结构字段 where 面试代号=? and 序号=?"), {code, number}).toInt() > 0;
    if (exists) {
        db.exec(QStringLiteral("update 结构字段 set 显示名称=?, 占分比=? where 面试代号=? and 序号=?"),
                {name, weight, code, number});
    } else {
        if (db.scalar(QStringLiteral("select count(*) from 结构字段 where 面试代号=? and 显示名称=?"), {code, name})
                .toInt() > 0)
            throw refused(QStringLiteral("您已经录入了该面试的结构显示名称，不能再增加此结构名称了！"));
        const int items = db.scalar(QStringLiteral("select count(*) from 结构字段 where 面试代号=?"), {code}).toInt();
        // An interview that already has kStructureMarkColumns items takes no more; changing an
        // existing item does not alter the count.
        if (items >= kStructureMarkColumns)
            throw refused(QStringLiteral("一个面试最多只能有%1个结构要素，不能再增加了！").arg(kStructureMarkColumns));
        db.exec(QStringLiteral("insert into 结构字段 (面试代号, 序号, 显示名称, 占分比) values (?, ?, ?, ?)"),
                {code, number, name, weight});
    }
    tx.commit();
}

void deleteStructureItem(Database& db, const QString& code, int number) {
    if (structureLocked(db, code))
        throw refused(QStringLiteral("您已经录入了该面试的结构分，不能再删除面试结构了！"));
    Transaction tx(db);
    // The remaining items keep their numbers, so a gap can stay in the sequence.
    db.exec(QStringLiteral("delete from 结构字段 where 面试代号=? and 序号=?"), {code, number});
    tx.commit();
}

}  // namespace kelvor
