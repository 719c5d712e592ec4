#include "scoring/DatabaseCopy.h"

#include "scoring/ScoreFile.h"


namespace kelvor {

namespace {

// Kelvor's tables in the order a copy fills them: the roster before the
// results (a results row takes its ranked subject from the roster).
const QStringList kTables = {
    QStringLiteral("使用单位"), QStringLiteral("登录密码"), QStringLiteral("面试名称"), QStringLiteral("结构字段"),
    QStringLiteral("评委考生"), QStringLiteral("考官打分"), QStringLiteral("考生得分"), QStringLiteral("结构得分"),
    QStringLiteral("导入导出"), QStringLiteral("修改记录"), QStringLiteral("远程录入回执"), QStringLiteral("待发送成绩"),
    QStringLiteral("发布人"),   QStringLiteral("成绩发布"), QStringLiteral("二次平均系数"), QStringLiteral("考场考官"),
};

// Rows go over up to 100 at a time, each statement within the embedded
// engine's limit of 999 parameters.
constexpr int kRowsPerStatement = 100;
constexpr int kParametersPerStatement = 999;

void copyTable(Database& from, Database& to, const QString& table) {
    QStringList columns = from.columnNames(table);
    const QStringList target = to.columnNames(table);
    columns.erase(std::remove_if(columns.begin(), columns.end(), [&](const QString& c) { return !target.contains(c); }),
                  columns.end());
    if (columns.isEmpty()) return;
    const QString list = columns.join(QStringLiteral(", "));
    Statement rows = from.prepare(QStringLiteral("select %1 from %2").arg(list, table));
    const QString one = QStringLiteral("(") + QStringLiteral("?, ").repeated(columns.size() - 1) + QStringLiteral("?)");
    QVector<QVariant> pending;
    auto flush = [&] {
        if (pending.isEmpty()) return;
        const qsizetype count = pending.size() / columns.size();
        QStringList values;
        for (qsizetype r = 0; r < count; ++r) values << one;
        Statement insert =
            to.prepare(QStringLiteral("insert into %1 (%2) values %3").arg(table, list, values.join(QStringLiteral(", "))));
        for (qsizetype i = 0; i < pending.size(); ++i) insert.bindAt(int(i + 1), pending[i]);
        insert.run();
        pending.clear();
    };
    while (rows.next()) {
        for (int c = 0; c < columns.size(); ++c) pending << rows.value(c);
        if (pending.size() >= std::min<qsizetype>(kRowsPerStatement, kParametersPerStatement / columns.size()) * columns.size())
            flush();
    }
    flush();
}

}  // namespace

void writeScoreFile(Database& from, const QString& path, const QString& key) {
    writeNewScoreFile(path, key, [&](Database& file) {
        for (const QString& table : kTables) copyTable(from, file, table);
    });
}

void replaceScoreTables(Database& into, Database& from) {
    Transaction tx(into);
    // Emptied as a whole (on a server, truncate: the journal's rows cannot be
    // deleted one by one), then filled from the other database.
    if (into.isServer())
        into.exec(QStringLiteral("truncate ") + kTables.join(QStringLiteral(", ")));
    else
        throw DbError(QStringLiteral("数据库文件以整个文件替换。"), DbError::Kind::Refused);
    for (const QString& table : kTables) copyTable(from, into, table);
    tx.commit();
}

}  // namespace kelvor
