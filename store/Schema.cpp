#include "store/Schema.h"

#include "store/Database.h"
#include "store/ServerSchema.h"

#include <QStringList>

namespace kelvor {

QString structureMarkColumn(int k) { return QStringLiteral("结构%1").arg(k); }

QString judgeMarkColumn(int j) { return QStringLiteral("评委%1").arg(j); }

namespace {

QString realColumns(QString (*name)(int), int count) {
    QStringList parts;
    for (int i = 1; i <= count; ++i) parts << name(i) + QStringLiteral(" real");
    return parts.join(QStringLiteral(", "));
}

QStringList schemaStatements() {
    return {
        QStringLiteral("create table 面试名称 (面试代号 text(14) not null unique, 面试名称 text(20), "
                       "占分比 integer, 笔试比 integer)"),
        QStringLiteral("create table 结构字段 (面试代号 text(14), 序号 integer, 显示名称 text(50), "
                       "占分比 integer)"),
        QStringLiteral("create table 评委考生 (自动编号 text(12) primary key, 面试代号 text(14), "
                       "类别 text(4), 考试科目 text(20), 序号 integer, 姓名 text(20), 面试得分 real)"),
        QStringLiteral("create table 考官打分 (自动编号 integer primary key autoincrement, "
                       "面试代号 text(14), 考生序号 text(12), 评委序号 integer, 面试总分 real, ") +
            realColumns(&structureMarkColumn, kStructureMarkColumns) + QStringLiteral(")"),
        QStringLiteral("create table 考生得分 (编号 integer primary key autoincrement, "
                       "面试代号 text(14), 考生序号 text(12), 笔试得分 real, 最后得分 real, 最高分 real, "
                       "最低分 real, 排名 integer, 总成绩 real, 总排名 integer, 结构得分 real, "
                       "结构总成绩 real, 结构排名 integer, 结构总排名 integer)"),
        QStringLiteral("create table 结构得分 (自动编号 integer primary key autoincrement, "
                       "面试代号 text(14), 考生序号 text(12), 最后得分 real, 最高分 real, 最低分 real, ") +
            realColumns(&judgeMarkColumn, kJudgeMarkColumns) + QStringLiteral(")"),
        QStringLiteral("create table 导入导出 (编号 integer primary key autoincrement, "
                       "面试代号 text(14), 面试名称 text(20), 考生序号 text(12), 考试科目 text(20), "
                       "序号 integer, 姓名 text(20))"),
        QStringLiteral("create table 使用单位 (使用单位 text)"),
        QStringLiteral("create table 登录密码 (盐 blob not null, 散列 blob not null, 迭代次数 integer not null)"),
        QStringLiteral("create index 评委考生_科目 on 评委考生 (面试代号, 类别, 考试科目, 序号, 自动编号)"),
        QStringLiteral("create index 结构字段_面试 on 结构字段 (面试代号, 序号)"),
        QStringLiteral("create index 考生得分_考生 on 考生得分 (面试代号, 考生序号)"),
        QStringLiteral("create index 结构得分_考生 on 结构得分 (面试代号, 考生序号)"),
    };
}

// Version 2: the remote entry link's receipts (Kelvor) and outbox (entry
// client), and the change journal, which only grows.
QStringList entryLinkStatements() {
    return {
        QStringLiteral("create table 修改记录 (序号 integer primary key autoincrement, 时间 text not null, "
                       "来源 text not null, 操作 text not null, 面试代号 text, 考试科目 text, 考生序号 text, "
                       "考生编号 integer, 姓名 text, 修改前 text, 修改后 text, 上一散列 text not null, "
                       "散列 text not null)"),
        QStringLiteral("create index 修改记录_考生 on 修改记录 (面试代号, 考生序号, 序号)"),
        QStringLiteral("create table 远程录入回执 (消息编号 text primary key, 回复 text not null, 收到时间 text)"),
        QStringLiteral("create table 待发送成绩 (顺序 integer primary key autoincrement, 消息编号 text not null unique, "
                       "面试代号 text, 考生序号 text, 消息 text not null, 考生标题 text)"),
    };
}

// The journal only grows: the file refuses any change or deletion of its rows.
QStringList journalGuardTriggers() {
    return {
        QStringLiteral("create trigger 修改记录_不改 before update on 修改记录 "
                       "begin select raise(abort, '修改记录只能增加，不能更改'); end"),
        QStringLiteral("create trigger 修改记录_不删 before delete on 修改记录 "
                       "begin select raise(abort, '修改记录只能增加，不能删除'); end"),
    };
}

// Version 3: judges' totals in the marks index, so that the results load
// reads the index alone.
QStringList rankIndexStatements() {
    return {QStringLiteral("create index if not exists 考官打分_总分 on 考官打分 (面试代号, 考生序号, 评委序号, 面试总分)"),
            QStringLiteral("drop index if exists 考官打分_考生")};
}

// Version 4: a receipt keeps the hash of the message it answers, so that an
// id used again with other content is refused, not answered.
QStringList receiptHashStatements() { return {QStringLiteral("alter table 远程录入回执 add column 内容散列 text")}; }

// Version 5: every results row knows the subject it is ranked in, kept by
// triggers from the roster whatever path writes either table, and each
// ranked value has an index within its subject. A save then finds the rows
// whose rank moves with one range per value instead of reading the subject.
// The column is the database's own: exports and journal snapshots leave it out.
QString subjectOfRow() {
    return QStringLiteral(
        "(select r.考试科目 from 评委考生 r where r.自动编号=%1.考生序号 and r.面试代号=%1.面试代号 and r.类别='考生')");
}

QStringList rankSubjectStatements() {
    return {
        QStringLiteral("alter table 考生得分 add column 排名科目 text"),
        QStringLiteral("update 考生得分 set 排名科目=") + subjectOfRow().arg(QStringLiteral("考生得分")),
        QStringLiteral("create index 考生得分_排名 on 考生得分 (面试代号, 排名科目, 最后得分)"),
        QStringLiteral("create index 考生得分_总排名 on 考生得分 (面试代号, 排名科目, 总成绩)"),
        QStringLiteral("create index 考生得分_结构排名 on 考生得分 (面试代号, 排名科目, 结构得分)"),
        QStringLiteral("create index 考生得分_结构总排名 on 考生得分 (面试代号, 排名科目, 结构总成绩)"),
    };
}

// The file's triggers that keep 排名科目.
QStringList rankSubjectTriggers() {
    return {
        QStringLiteral("create trigger 考生得分_排名科目 after insert on 考生得分 begin "
                       "update 考生得分 set 排名科目=") + subjectOfRow().arg(QStringLiteral("new")) +
            QStringLiteral(" where 编号=new.编号; end"),
        QStringLiteral("create trigger 评委考生_增_排名科目 after insert on 评委考生 begin "
                       "update 考生得分 set 排名科目=case when new.类别='考生' then new.考试科目 end "
                       "where 面试代号=new.面试代号 and 考生序号=new.自动编号; end"),
        QStringLiteral("create trigger 评委考生_删_排名科目 after delete on 评委考生 begin "
                       "update 考生得分 set 排名科目=null where 面试代号=old.面试代号 and 考生序号=old.自动编号; end"),
        QStringLiteral("create trigger 评委考生_改_排名科目 after update of 自动编号, 面试代号, 类别, 考试科目 on 评委考生 begin "
                       "update 考生得分 set 排名科目=null where 面试代号=old.面试代号 and 考生序号=old.自动编号; "
                       "update 考生得分 set 排名科目=case when new.类别='考生' then new.考试科目 end "
                       "where 面试代号=new.面试代号 and 考生序号=new.自动编号; end"),
    };
}

// Version 6: publication by two people. Each of the two roles (主考官,
// 监督员) has a name and a PIN kept as a salted PBKDF2 hash; a published
// subject has its row, and its results change only with both PINs again.
QStringList publicationStatements() {
    return {
        QStringLiteral("create table 发布人 (角色 text primary key, 姓名 text not null, 盐 blob not null, "
                       "散列 blob not null, 迭代次数 integer not null)"),
        QStringLiteral("create table 成绩发布 (面试代号 text not null, 考试科目 text not null, 发布时间 text not null, "
                       "主考官 text not null, 监督员 text not null, primary key (面试代号, 考试科目))"),
    };
}

// Version 7: fairness across rooms. Each candidate's room (考场); per
// interview, whether a subject interviewed in several rooms is balanced
// (二次平均) and the fewest candidates a room needs to take part; a
// balanced candidate's interview result before balancing (原始得分, empty
// when not balanced); and each balanced subject's room averages and
// coefficients, a room left out kept with 参与 0.
// A column is added only where it is missing, so that the step also
// completes a database some of whose columns a test or an older copy made.
struct AddedColumn {
    const char16_t* table;
    const char16_t* column;
    const char16_t* type;
};
constexpr AddedColumn kRoomColumns[] = {
    {u"评委考生", u"考场", u"text"},
    {u"面试名称", u"二次平均", u"integer"},
    {u"面试名称", u"考场最少人数", u"integer"},
    {u"考生得分", u"原始得分", u"real"},
};

// Version 8: the candidate as the recruitment system knows them. Each
// candidate keeps 准考证号 (the admission number an imported list is
// matched by), 性别, 报考单位, 职位代码 where the list gives them, and
// 身份证号 only when the user asks for it to be kept.
constexpr AddedColumn kAdmissionColumns[] = {
    {u"评委考生", u"准考证号", u"text"},
    {u"评委考生", u"性别", u"text"},
    {u"评委考生", u"报考单位", u"text"},
    {u"评委考生", u"职位代码", u"text"},
    {u"评委考生", u"身份证号", u"text"},
};

template <std::size_t N>
void addColumns(Database& db, const AddedColumn (&columns)[N]) {
    for (const AddedColumn& c : columns) {
        const QString table = QString::fromUtf16(c.table), column = QString::fromUtf16(c.column);
        if (!db.columnNames(table).contains(column))
            db.exec(QStringLiteral("alter table %1 add column %2 %3").arg(table, column, QString::fromUtf16(c.type)));
    }
}

QStringList admissionStatements() {
    return {QStringLiteral("create index if not exists 评委考生_准考证号 on 评委考生 (面试代号, 准考证号)")};
}

// Version 9: the examiners drawn into the rooms. Each room's seats (评委1–N
// of that room) name a person with their unit, one of them the room's chief
// examiner, so that the panel report names each room's own people.
QStringList examinerStatements() {
    return {
        QStringLiteral("create table if not exists 考场考官 (面试代号 text not null, 考场 text not null, 座位 integer not null, "
                       "姓名 text not null, 单位 text, 主考官 integer not null, primary key (面试代号, 考场, 座位))"),
    };
}

QStringList roomStatements() {
    return {
        QStringLiteral("create table if not exists 二次平均系数 (面试代号 text not null, 考试科目 text not null, 考场 text not null, "
                       "人数 integer not null, 考场平均分 real, 总平均分 real, 系数 real, 参与 integer not null, "
                       "计算时间 text not null, primary key (面试代号, 考试科目, 考场))"),
    };
}

}  // namespace

void createSchema(Database& db) {
    // Tables and indexes are one definition for both engines; the triggers
    // are each engine's own.
    for (const QString& sql : schemaStatements() + entryLinkStatements() + rankIndexStatements() +
                              receiptHashStatements() + rankSubjectStatements() + publicationStatements() + roomStatements() +
                              examinerStatements())
        db.exec(sql);
    addColumns(db, kRoomColumns);
    addColumns(db, kAdmissionColumns);
    for (const QString& sql : admissionStatements()) db.exec(sql);
    const QStringList triggers = db.isServer() ? serverTriggerStatements() : journalGuardTriggers() + rankSubjectTriggers();
    for (const QString& sql : triggers) db.exec(sql);
    db.setSchemaVersion(kSchemaVersion);
}

void upgradeSchema(Database& db, const std::function<void(Database&)>& rankEverySubject) {
    const int version = db.schemaVersion();
    if (version == kSchemaVersion) return;
    if (version > kSchemaVersion)
        throw DbError(QStringLiteral("该数据库由更新版本的Kelvor创建，请使用新版本程序打开。"),
                      DbError::Kind::Refused);
    // Older versions are upgraded here, every step in one transaction.
    // Version 0 means a file without our tables.
    if (version < 1) throw DbError(QStringLiteral("该数据库的结构无法识别，不能打开。"), DbError::Kind::Refused);
    // A server database was first made at version 5; files of versions
    // before the server existed are upgraded.
    if (db.isServer() && version < 5)
        throw DbError(QStringLiteral("该数据库的结构无法识别，不能打开。"), DbError::Kind::Refused);
    Transaction tx(db);
    if (version < 2)
        for (const QString& sql : entryLinkStatements() + journalGuardTriggers()) db.exec(sql);
    if (version < 3) {
        for (const QString& sql : rankIndexStatements()) db.exec(sql);
        // Earlier versions could leave gaps in the ranks (a deleted
        // candidate, a pruned import): every subject is ranked whole once.
        rankEverySubject(db);
    }
    if (version < 4)
        for (const QString& sql : receiptHashStatements()) db.exec(sql);
    if (version < 5) {
        for (const QString& sql : rankSubjectStatements() + rankSubjectTriggers()) db.exec(sql);
        // A save now moves ranks from the stored ones: they are made whole
        // once, whatever the file went through before.
        if (version >= 3) rankEverySubject(db);
    }
    if (version < 6)
        for (const QString& sql : publicationStatements()) db.exec(sql);
    if (version < 7) {
        addColumns(db, kRoomColumns);
        for (const QString& sql : roomStatements()) db.exec(sql);
    }
    if (version < 8) {
        addColumns(db, kAdmissionColumns);
        for (const QString& sql : admissionStatements()) db.exec(sql);
    }
    if (version < 9)
        for (const QString& sql : examinerStatements()) db.exec(sql);
    db.setSchemaVersion(kSchemaVersion);
    tx.commit();
}

}  // namespace kelvor
