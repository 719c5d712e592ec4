/*
 * Numbers roster rows by continuing the highest stored 自动编号, read as eight date digits and four
 * sequence digits, and counts the numbers left by the same rules.
 */
#include "store/RecordNumber.h"

#include "store/Database.h"

#include <algorithm>

namespace kelvor {

QString padSequence(int n) {
    return QString::number(n).rightJustified(4, QLatin1Char('0'));
}

QString nextRecordNumber(Database& db, const Clock& clock) {
    const QString today = clock.now().toString(QStringLiteral("yyyyMMdd"));
    const QString first = today + QStringLiteral("0001");

    // With a fixed width, text order is also date and sequence order.
    const QVariant highest =
        db.scalar(QStringLiteral("select 自动编号 from 评委考生 order by 自动编号 desc limit 1"));
    if (!highest.isValid()) return first;
    const QString stored = highest.toString();
    if (stored.size() < 12) return first;

    const QString storedDate = stored.left(8);
    // If the clock is behind the stored date, that date continues: 202405100007 on 20240509 gives
    // 202405100008.
    if (today > storedDate) return first;

    const int sequence = stored.mid(8, 4).toInt() + 1;
    if (sequence > 9999)
        throw DbError(QStringLiteral("%1 这一天的记录编号已用完（最多9999个），不能再新增记录。").arg(storedDate),
                      DbError::Kind::Refused);
    return storedDate + padSequence(sequence);
}

int recordNumbersLeft(Database& db, const Clock& clock) {
    const QString today = clock.now().toString(QStringLiteral("yyyyMMdd"));
    const QString stored =
        db.scalar(QStringLiteral("select 自动编号 from 评委考生 order by 自动编号 desc limit 1")).toString();
    // The cases where nextRecordNumber starts again at 0001. Otherwise a highest sequence of 9990
    // leaves 9.
    if (stored.size() < 12 || today > stored.left(8)) return 9999;
    return std::max(0, 9999 - stored.mid(8, 4).toInt());
}

QString interviewCodeAt(const Clock& clock) {
    return clock.now().toString(QStringLiteral("yyyyMMddhhmmss"));
}

}  // namespace kelvor
