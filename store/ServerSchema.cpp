/*
 * Builds the SQL for the functions and triggers that keep derived data right inside the server,
 * whichever program writes to it. The roster 评委考生 and the results 考生得分 are tied from both sides: a
 * new result looks its subject up, and a changed roster row pushes its subject out to the results.
 * Results changes are also announced on the kResultsChannel channel. The list is plain text, run
 * in order by its caller.
 */
#include "store/ServerSchema.h"

namespace kelvor {

namespace {

// Tables whose key is an identity column, with that column.
const QList<QPair<QString, QString>> kIdentityColumns = {
    {QStringLiteral("考官打分"), QStringLiteral("自动编号")},   {QStringLiteral("考生得分"), QStringLiteral("编号")},
    {QStringLiteral("结构得分"), QStringLiteral("自动编号")},   {QStringLiteral("导入导出"), QStringLiteral("编号")},
    {QStringLiteral("修改记录"), QStringLiteral("序号")},       {QStringLiteral("待发送成绩"), QStringLiteral("顺序")},
};

}  // namespace

// The order matters: each function stands before the triggers that name it, since PostgreSQL
// refuses a trigger on an unknown function. Nothing here says "or replace", so a second run on the
// same database fails.
QStringList serverTriggerStatements() {
    // A result with no matching 考生 row in the roster gets a null 排名科目. When a roster row changes
    // its number from 5 to 7, the results of 5 are cleared first, then those of 7 are filled from
    // the new row. In 编号跟上, a sequence at 10 and a restored row numbered 25 lead to setval 25, so
    // the next number is 26. In an empty table the maximum is null, the comparison is not true and
    // the sequence stays.
    QStringList out = {
        QStringLiteral("create function 修改记录_只增() returns trigger language plpgsql as $$ begin "
                       "if tg_op = 'UPDATE' then raise exception '修改记录只能增加，不能更改'; end if; "
                       "raise exception '修改记录只能增加，不能删除'; end $$"),
        QStringLiteral("create trigger 修改记录_不改 before update on 修改记录 for each row execute function 修改记录_只增()"),
        QStringLiteral("create trigger 修改记录_不删 before delete on 修改记录 for each row execute function 修改记录_只增()"),
        QStringLiteral("create function 考生得分_排名科目() returns trigger language plpgsql as $$ begin "
                       "new.排名科目 := (select r.考试科目 from 评委考生 r where r.自动编号=new.考生序号 "
                       "and r.面试代号=new.面试代号 and r.类别='考生'); return new; end $$"),
        QStringLiteral("create trigger 考生得分_排名科目 before insert on 考生得分 for each row "
                       "execute function 考生得分_排名科目()"),
        QStringLiteral("create function 评委考生_排名科目() returns trigger language plpgsql as $$ begin "
                       "if tg_op <> 'INSERT' then update 考生得分 set 排名科目=null "
                       "where 面试代号=old.面试代号 and 考生序号=old.自动编号; end if; "
                       "if tg_op <> 'DELETE' then update 考生得分 set 排名科目=case when new.类别='考生' then new.考试科目 end "
                       "where 面试代号=new.面试代号 and 考生序号=new.自动编号; end if; return null; end $$"),
        QStringLiteral("create trigger 评委考生_排名科目 after insert or delete or update of 自动编号, 面试代号, 类别, 考试科目 "
                       "on 评委考生 for each row execute function 评委考生_排名科目()"),
        // After rows with numbers of their own, the identity continues above them.
        // Writers take turns (one lock per database), so the read and the set cannot interleave.
        QStringLiteral("create function 编号跟上() returns trigger language plpgsql as $$ "
                       "declare s text := pg_get_serial_sequence(quote_ident(tg_table_name), tg_argv[0]); "
                       "m bigint; last bigint; begin "
                       "execute format('select max(%I) from %I', tg_argv[0], tg_table_name) into m; "
                       "execute format('select last_value from %s', s) into last; "
                       "if m >= last then perform setval(s, m); end if; return null; end $$"),
    };
    // Every change of a results row is announced to the programs listening
    // (ids only, sent when the changing transaction commits): their results
    // grids read the interview again. Emptying the table announces everything.
    out << QStringLiteral("create function 考生得分_通知() returns trigger language plpgsql as $$ begin "
                          "if tg_op = 'TRUNCATE' then perform pg_notify('%1', '*'); return null; end if; "
                          "if tg_op <> 'INSERT' then perform pg_notify('%1', coalesce(old.面试代号, '') || '|' || "
                          "coalesce(old.考生序号, '')); end if; "
                          "if tg_op <> 'DELETE' then perform pg_notify('%1', coalesce(new.面试代号, '') || '|' || "
                          "coalesce(new.考生序号, '')); end if; return null; end $$")
               .arg(QLatin1String(kResultsChannel))
        << QStringLiteral("create trigger 考生得分_通知 after insert or update or delete on 考生得分 for each row "
                          "execute function 考生得分_通知()")
        << QStringLiteral("create trigger 考生得分_清空通知 after truncate on 考生得分 for each statement "
                          "execute function 考生得分_通知()");
    // The column name reaches 编号跟上 as tg_argv[0]. The trigger fires once per insert statement,
    // after its rows are in, so one maximum covers an insert of many rows.
    for (const auto& [table, column] : kIdentityColumns)
        out << QStringLiteral("create trigger %1_编号跟上 after insert on %1 for each statement "
                              "execute function 编号跟上('%2')")
                   .arg(table, column);
    return out;
}

}  // namespace kelvor
