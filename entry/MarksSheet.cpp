/*
 * Reads what score entry shows from the database: an interview's subjects, a subject's candidates,
 * and one candidate's sheet. OpenCandidateMarks() adds missing judge rows and commits before
 * loading, while loadMarksSheet() only reads. The items found in 结构字段 settle both the headings and
 * the mark columns selected afterwards, so they must be read before the judges' rows.
 */
#include "entry/MarksSheet.h"

#include "store/Database.h"
#include "scoring/Marks.h"
#include "store/Schema.h"
#include "scoring/Tally.h"

namespace kelvor {

QStringList loadCandidateSubjects(Database& db, const QString& code) {
    Statement st = db.prepare(QStringLiteral(
        "select distinct 考试科目 from 评委考生 where 面试代号=? and 类别='考生' order by 考试科目"));
    st.bind({code});
    QStringList subjects;
    while (st.next()) subjects << st.text(0);
    return subjects;
}

QVector<CandidateEntry> loadSubjectCandidates(Database& db, const QString& code, const QString& subject) {
    Statement st = db.prepare(QStringLiteral(
        "select 序号, 自动编号 from 评委考生 where 面试代号=? and 类别='考生' and 考试科目=? order by 序号"));
    st.bind({code, subject});
    QVector<CandidateEntry> list;
    while (st.next()) list.push_back({int(st.integer(0)), st.text(1)});
    return list;
}

MarksSheet OpenCandidateMarks(Database& db, const QString& code, const QString& record) {
    Transaction tx(db);
    createMissingJudgeRows(db, code, record);
    tx.commit();
    return loadMarksSheet(db, code, record);
}

MarksSheet loadMarksSheet(Database& db, const QString& code, const QString& record) {
    MarksSheet sheet;
    // Read ahead of the marks, so a change landing between the queries leaves this number older
    // than the marks shown, not newer.
    sheet.lastChange = lastChangeNumber(db, code, record);
    {
        Statement st = db.prepare(QStringLiteral(
            "select 笔试得分, 排名, 最后得分, 最高分, 最低分, 结构得分 from 考生得分 where 面试代号=? and 考生序号=? "
            "order by 编号 limit 1"));
        st.bind({code, record});
        if (st.next()) {
            sheet.written = markText(st.value(0));
            // A null rank becomes an empty box rather than 0. Without a result row all the boxes
            // stay empty.
            sheet.rank = st.isNull(1) ? QString() : QString::number(st.integer(1));
            sheet.finalMark = markText(st.value(2));
            sheet.highest = markText(st.value(3));
            sheet.lowest = markText(st.value(4));
            sheet.structureMark = markText(st.value(5));
        }
    }
    sheet.headings << QStringLiteral("评委序号") << QStringLiteral("面试总分");
    {
        Statement st = db.prepare(
            QStringLiteral("select 显示名称, 占分比 from 结构字段 where 面试代号=? order by 序号"));
        st.bind({code});
        while (st.next()) {
            sheet.itemNames << st.text(0);
            sheet.itemWeights << int(st.integer(1));
            sheet.headings << st.text(0) + QStringLiteral("(%1%)").arg(st.integer(1));
        }
    }
    const int items = int(sheet.itemNames.size());
    // Checked before the select is built, because each item needs a mark column of its own in
    // 考官打分.
    if (items > kStructureMarkColumns)
        throw DbError(QStringLiteral("该面试有%1个结构要素，最多只能有%2个。").arg(items).arg(kStructureMarkColumns),
                      DbError::Kind::Refused);
    QString columns = QStringLiteral("评委序号, 面试总分");
    for (int k = 1; k <= items; ++k) columns += QStringLiteral(", ") + structureMarkColumn(k);
    Statement st = db.prepare(
        QStringLiteral("select %1 from 考官打分 where 面试代号=? and 考生序号=? order by 评委序号, 自动编号").arg(columns));
    st.bind({code, record});
    while (st.next()) {
        sheet.judgeNumbers << int(st.integer(0));
        QStringList row;
        // Column 0 is the judge number, kept apart in judgeNumbers. With two items the select has
        // four columns, and c runs from 1 to 3: the total, then both item marks.
        for (int c = 1; c <= items + 1; ++c) row << markText(st.value(c));
        sheet.rows << row;
    }
    return sheet;
}

}  // namespace kelvor
