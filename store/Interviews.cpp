/*
 * Reads interview rows into plain structs, either the whole table or one row by its code; both
 * queries name the same four columns in the same order, because the struct's fields are filled by
 * position.
 */
#include "store/Interviews.h"

#include "store/Database.h"

namespace kelvor {

QVector<InterviewInfo> loadInterviews(Database& db) {
    Statement st = db.prepare(
        QStringLiteral("select 面试代号, 面试名称, 占分比, 笔试比 from 面试名称 order by 面试代号 desc"));
    QVector<InterviewInfo> list;
    while (st.next())
        list.push_back({st.text(0), st.text(1), int(st.integer(2)), int(st.integer(3))});
    return list;
}

std::optional<InterviewInfo> findInterview(Database& db, const QString& code) {
    Statement st =
        db.prepare(QStringLiteral("select 面试代号, 面试名称, 占分比, 笔试比 from 面试名称 where 面试代号=? limit 1"));
    st.bind({code});
    if (!st.next()) return std::nullopt;
    return InterviewInfo{st.text(0), st.text(1), int(st.integer(2)), int(st.integer(3))};
}

}  // namespace kelvor
