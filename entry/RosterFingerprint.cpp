/*
 * Feeds two ordered queries, first the interview's judges and then one subject's candidates with
 * their written marks, row by row into a single SHA-256 and returns it as hex.
 */
#include "entry/RosterFingerprint.h"

#include "store/Database.h"

#include <QCryptographicHash>

namespace kelvor {

QString rosterFingerprint(Database& db, const QString& code, const QString& subject) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    auto add = [&hash](Statement& st, int columns) {
        while (st.next()) {
            for (int c = 0; c < columns; ++c) {
                const QVariant v = st.value(c);
                // Each value with its length, so no two rows can run together alike.
                const QByteArray bytes = v.isNull() ? QByteArray("\x01") : v.toString().toUtf8();
                // The size counts UTF-8 bytes: 张三 goes in as 6:张三; and an empty text as 0:; while
                // a null has size 1 and the byte 0x01, so the two stay apart.
                hash.addData(QByteArray::number(bytes.size()) + ':' + bytes + ';');
            }
            hash.addData("\n");
        }
    };
    Statement judges = db.prepare(
        QStringLiteral("select 自动编号, 序号, 姓名 from 评委考生 where 面试代号=? and 类别='评委' order by 序号, 自动编号"));
    judges.bind({code});
    add(judges, 3);
    hash.addData("--\n");
    // The left join keeps a candidate who has no result row yet; the written mark is then null.
    Statement candidates = db.prepare(QStringLiteral(
        "select p.自动编号, p.序号, p.姓名, p.考场, s.笔试得分 from 评委考生 p left join 考生得分 s "
        "on s.面试代号=p.面试代号 and s.考生序号=p.自动编号 "
        "where p.面试代号=? and p.类别='考生' and p.考试科目=? order by p.自动编号"));
    candidates.bind({code, subject});
    add(candidates, 5);
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace kelvor
