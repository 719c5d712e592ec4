#include "lots/RoomAssignment.h"

#include "lots/OrderDraw.h"

#include "scoring/Publication.h"
#include "store/Database.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <numeric>

namespace kelvor {

namespace {

DbError refused(const QString& text) { return DbError(text, DbError::Kind::Refused); }

}  // namespace

QVector<PostSize> postSizes(Database& db, const QString& code) {
    Statement st = db.prepare(QStringLiteral(
        "select 考试科目, count(*) from 评委考生 where 面试代号=? and 类别='考生' and coalesce(考试科目, '')<>'' "
        "group by 考试科目 order by 考试科目"));
    st.bind({code});
    QVector<PostSize> out;
    while (st.next()) out.push_back({st.text(0), int(st.integer(1))});
    return out;
}

QString roomName(int room) { return QStringLiteral("第%1考场").arg(room); }

QVector<RoomShare> planRooms(const QVector<PostSize>& posts, int rooms) {
    rooms = std::max(1, rooms);
    QVector<RoomShare> shares;
    for (const PostSize& p : posts)
        if (p.candidates > 0) shares.push_back({p.subject, 1, p.candidates});
    // More rooms than posts: the largest share is halved until every room has one.
    while (shares.size() < rooms) {
        const auto largest = std::max_element(shares.begin(), shares.end(),
                                              [](const RoomShare& a, const RoomShare& b) { return a.count < b.count; });
        if (largest == shares.end() || largest->count < 2) break;
        const int half = largest->count / 2;
        largest->count -= half;
        shares.insert(largest + 1, RoomShare{largest->subject, 1, half});
    }
    // Largest first into the room with the fewest candidates (the lowest room on a tie).
    QVector<int> order(shares.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return shares[a].count > shares[b].count; });
    QVector<int> sizes(rooms, 0);
    for (const int s : std::as_const(order)) {
        const int room = int(std::min_element(sizes.begin(), sizes.end()) - sizes.begin());
        shares[s].room = room + 1;
        sizes[room] += shares[s].count;
    }
    return shares;
}

QVector<int> roomSizes(const QVector<RoomShare>& plan, int rooms) {
    QVector<int> sizes(std::max(1, rooms), 0);
    for (const RoomShare& s : plan)
        if (s.room >= 1 && s.room <= sizes.size()) sizes[s.room - 1] += s.count;
    return sizes;
}

void storeRooms(Database& db, const QString& code, const QVector<RoomShare>& plan, const ChangeSource& change) {
    Transaction tx(db);
    QHash<QString, int> planned;
    QStringList subjects;  // in the plan's order
    for (const RoomShare& s : plan) {
        if (!planned.contains(s.subject)) subjects << s.subject;
        planned[s.subject] += s.count;
    }
    QJsonArray journalled;
    for (const QString& subject : std::as_const(subjects)) {
        if (publicationOf(db, code, subject))
            throw refused(QStringLiteral("科目“%1”的成绩已经发布，不能再分配考场。").arg(subject));
        if (postHasMarks(db, code, subject))
            throw refused(QStringLiteral("科目“%1”已有考生评了分，不能再分配考场（考场决定二次平均）。").arg(subject));
    }
    for (const QString& subject : std::as_const(subjects)) {
        Statement st = db.prepare(QStringLiteral(
            "select 自动编号 from 评委考生 where 面试代号=? and 类别='考生' and 考试科目=? order by 序号, 自动编号"));
        st.bind({code, subject});
        QStringList records;
        while (st.next()) records << st.text(0);
        if (records.size() != planned.value(subject))
            throw refused(QStringLiteral("科目“%1”的考生人数变了，请重新分配考场。").arg(subject));
        int taken = 0;
        for (const RoomShare& s : plan) {
            if (s.subject != subject) continue;
            for (int k = 0; k < s.count; ++k)
                db.exec(QStringLiteral("update 评委考生 set 考场=? where 自动编号=?"), {roomName(s.room), records[taken++]});
            journalled.append(QJsonObject{{QStringLiteral("考试科目"), s.subject},
                                          {QStringLiteral("考场"), roomName(s.room)},
                                          {QStringLiteral("人数"), s.count}});
        }
    }
    ChangeSource c = change;
    c.operation = kRoomAssignmentOperation;
    journalEvent(db, c, code, QString(),
                 QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("分配"), journalled}}).toJson(QJsonDocument::Compact)));
    tx.commit();
}

}  // namespace kelvor
