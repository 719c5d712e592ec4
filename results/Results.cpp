#include "results/Results.h"

#include "store/Database.h"
#include "scoring/ScoreFile.h"

#include <QSet>
#include <algorithm>
#include <string>
#include <string_view>

namespace kelvor {

namespace {

// Column titles come from names the users typed: equal names get a field of their own.
QString uniqueField(const QString& title, QSet<QString>* used) {
    QString field = title.isEmpty() ? QStringLiteral("列") : title;
    for (int n = 2; used->contains(field); ++n) field = title + QStringLiteral("#%1").arg(n);
    used->insert(field);
    return field;
}

// A results row stored twice for one candidate with the same values shows
// once: the row's results are its last fields but the record number.
bool sameResults(const QVector<QVariant>& shown, const Statement& rows, int resultCount) {
    const qsizetype first = shown.size() - 1 - resultCount;
    for (int c = 0; c < resultCount; ++c)
        if (shown.value(first + c) != rows.value(4 + c)) return false;
    return true;
}

}  // namespace

// The roster index walked in its own order (subject, number) with each
// candidate's results row sought by the results index: no temporary B-tree
// for the order. Rows that are alike in every field (a results row stored
// twice) come one after the other and are shown once.
QString resultsRowsQuery(ResultsDisplay display) {
    // The room, a balanced candidate's raw result and the admission number follow the ranks.
    const QString results =
        display == ResultsDisplay::StructureItems
            ? QStringLiteral("s.结构得分, s.结构排名, s.结构总成绩, s.结构总排名, r.考场, s.原始得分, r.准考证号")
            : QStringLiteral("s.最高分, s.最低分, s.最后得分, s.排名, s.总成绩, s.总排名, r.考场, s.原始得分, r.准考证号");
    return QStringLiteral("select r.考试科目, r.序号, r.姓名, s.笔试得分, %1, r.自动编号 "
                          "from 评委考生 r cross join 考生得分 s where r.面试代号=?1 and "
                          "r.类别='考生' and s.面试代号=?1 and s.考生序号=r.自动编号 "
                          "order by r.考试科目, r.序号, r.自动编号")
        .arg(results);
}

// Every candidate's marks in the rows' order (roster, then judge or item
// order), for the candidates that have a results row: one pass beside the
// rows, each candidate's marks sought by the marks index.
QString resultsMarksQuery(ResultsDisplay display) {
    const bool items = display == ResultsDisplay::StructureItems;
    return QStringLiteral("select m.考生序号, m.%1 from 评委考生 r cross join %2 m where r.面试代号=?1 and r.类别='考生' "
                          "and exists (select 1 from 考生得分 s where s.面试代号=?1 and s.考生序号=r.自动编号) "
                          "and m.面试代号=?1 and m.考生序号=r.自动编号 order by r.考试科目, r.序号, r.自动编号, m.%3")
        .arg(items ? QStringLiteral("最后得分") : QStringLiteral("面试总分"),
             items ? QStringLiteral("结构得分") : QStringLiteral("考官打分"),
             items ? QStringLiteral("自动编号") : QStringLiteral("评委序号"));
}

ResultsTable loadResultsTable(Database& db, const QString& code, ResultsDisplay display) {
    sizePageCache(db);  // the file may have grown since it was opened
    const bool items = display == ResultsDisplay::StructureItems;
    ResultsTable table;
    QStringList markTitles;
    if (items) {
        Statement st = db.prepare(QStringLiteral("select 显示名称 from 结构字段 where 面试代号=? order by 序号"));
        st.bind({code});
        while (st.next()) markTitles << st.text(0);
    } else {
        Statement st = db.prepare(QStringLiteral(
            "select distinct 序号, 姓名 from 评委考生 where 面试代号=? and 类别='评委' order by 序号"));
        st.bind({code});
        while (st.next()) markTitles << (st.text(1).isEmpty() ? QStringLiteral("评委%1").arg(st.integer(0)) : st.text(1));
    }
    table.markColumns = int(markTitles.size());
    table.titles << QStringLiteral("考试科目") << QStringLiteral("序号") << QStringLiteral("姓名") << QStringLiteral("笔试得分");
    table.titles << markTitles;
    if (!items) table.titles << QStringLiteral("最高分") << QStringLiteral("最低分");
    table.titles << QStringLiteral("面试得分") << QStringLiteral("面试排名") << QStringLiteral("总成绩")
                 << QStringLiteral("总排名") << QStringLiteral("考场") << QStringLiteral("面试原始成绩")
                 << QStringLiteral("准考证号") << QStringLiteral("备注");
    QSet<QString> used;
    for (const QString& title : table.titles) table.fields << uniqueField(title, &used);

    Statement rows = db.prepare(resultsRowsQuery(display));
    rows.bind({code});
    const int resultCount = items ? 7 : 9;
    // The marks arrive in the rows' own order: each candidate's are taken as
    // its row comes, no table of all marks is built.
    Statement marks = db.prepare(resultsMarksQuery(display));
    marks.bind({code});
    bool marksLeft = marks.next();
    // The last row's record number as its bytes (short: kept without a heap block).
    std::string previousRecord;
    const qsizetype width = 4 + table.markColumns + resultCount + 1;
    // The subject and the room repeat from row to row: one value each, shared
    // while they stay the same, rather than a new text for every row.
    struct Repeated {
        int column;
        QByteArray bytes;
        QVariant value;
        const QVariant& of(const Statement& st) {
            if (!value.isValid() || !st.textIs(column, bytes)) {
                value = st.value(column);
                bytes = value.toString().toUtf8();
            }
            return value;
        }
    };
    Repeated subjectText{0, {}, {}}, roomText{4 + resultCount - 3, {}, {}};
    while (rows.next()) {
        const QByteArrayView recordBytes = rows.textBytes(4 + resultCount);
        const bool sameCandidate = !table.rows.isEmpty() && std::string_view(recordBytes.data(), size_t(recordBytes.size())) == previousRecord;
        if (sameCandidate && sameResults(table.rows.last(), rows, resultCount)) continue;
        QVector<QVariant> row;
        row.reserve(width);
        row << subjectText.of(rows);
        for (int c = 1; c < 4; ++c) row << rows.value(c);
        if (sameCandidate) {
            // The same candidate's second results row: the same marks.
            for (int k = 0; k < table.markColumns; ++k) row << table.rows.last().at(4 + k);
        } else {
            // The k-th mark row fills the k-th column; none at all shows 0 everywhere.
            const bool marked = marksLeft && marks.textIs(0, recordBytes);
            int k = 0;
            for (; marksLeft && marks.textIs(0, recordBytes); ++k, marksLeft = marks.next())
                if (k < table.markColumns) row << (marks.isNull(1) ? QVariant(0.0) : QVariant(marks.real(1)));
            for (k = std::min(k, table.markColumns); k < table.markColumns; ++k)
                row << QVariant(marked ? kNoMarkPlaceholder : 0.0);
        }
        previousRecord.assign(recordBytes.data(), size_t(recordBytes.size()));
        for (int c = 0; c < resultCount; ++c) row << (4 + c == roomText.column ? roomText.of(rows) : rows.value(4 + c));
        row << QVariant(QString::fromUtf8(recordBytes));
        table.rows << std::move(row);
    }
    return table;
}

}  // namespace kelvor
