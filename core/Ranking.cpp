#include "core/Ranking.h"

#include "core/Database.h"
#include "core/Marks.h"

#include <QVector>

namespace kelvor {

namespace {

struct RankColumns {
    const char16_t* value;
    const char16_t* rank;
};

RankColumns columnsOf(RankKind kind) {
    switch (kind) {
    case RankKind::Final: return {u"最后得分", u"排名"};
    case RankKind::Total: return {u"总成绩", u"总排名"};
    case RankKind::Structure: return {u"结构得分", u"结构排名"};
    case RankKind::StructureTotal: return {u"结构总成绩", u"结构总排名"};
    }
    return {u"最后得分", u"排名"};
}

}  // namespace

void rankColumn(Database& db, const QString& interviewCode, const QString& subject, RankKind kind) {
    const RankColumns c = columnsOf(kind);
    const QString value = QString::fromUtf16(c.value);
    const QString rank = QString::fromUtf16(c.rank);

    // Column names come from the fixed table above, never from input.
    Statement select = db.prepare(
        QStringLiteral("select 编号, %1, %2 from 考生得分 where 面试代号=? and %1>0 and 考生序号 in "
                       "(select 自动编号 from 评委考生 where 面试代号=? and 类别='考生' and 考试科目=?) "
                       "order by %1 desc")
            .arg(value, rank));
    select.bind({interviewCode, interviewCode, subject});

    struct Change {
        qint64 row;
        int rank;
    };
    QVector<Change> changes;
    QString remembered;
    int position = 1;
    int current = 0;
    while (select.next()) {
        const QString text = markText(select.value(1));
        if (text != remembered) {
            remembered = text;
            current = position;
        }
        if (select.isNull(2) || select.integer(2) != current) changes.push_back({select.integer(0), current});
        ++position;
    }

    if (changes.isEmpty()) return;
    Statement update = db.prepare(QStringLiteral("update 考生得分 set %1=? where 编号=?").arg(rank));
    for (const Change& ch : changes) {
        update.bind({ch.rank, ch.row});
        update.run();
    }
}

void rerankSubject(Database& db, const QString& interviewCode, const QString& subject) {
    for (RankKind kind : {RankKind::Final, RankKind::Total, RankKind::Structure, RankKind::StructureTotal})
        rankColumn(db, interviewCode, subject, kind);
}

}  // namespace kelvor
