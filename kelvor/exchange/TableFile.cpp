#include "kelvor/exchange/TableFile.h"

#include "core/Limits.h"

#include "core/Database.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace kelvor {

TableFile selectTable(Database& db, const QString& table, const QString& sql, std::initializer_list<QVariant> values) {
    TableFile file;
    file.table = table;
    Statement st = db.prepare(sql);
    st.bind(values);
    for (int c = 0; c < st.columnCount(); ++c) file.columns << st.columnName(c);
    while (st.next()) {
        QVector<QVariant> row;
        for (int c = 0; c < st.columnCount(); ++c) row << st.value(c);
        file.rows << row;
    }
    return file;
}

void saveTableFile(const TableFile& file, const QString& path) {
    QJsonArray rows;
    for (const auto& row : file.rows) {
        QJsonArray cells;
        for (const QVariant& v : row) cells << QJsonValue::fromVariant(v);
        rows << cells;
    }
    const QJsonObject object{{QStringLiteral("table"), file.table},
                             {QStringLiteral("columns"), QJsonArray::fromStringList(file.columns)},
                             {QStringLiteral("rows"), rows}};
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 ||
        !out.commit())
        throw DbError(QStringLiteral("无法写入文件：") + path, DbError::Kind::Refused);
}

TableFile loadTableFile(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw DbError(QStringLiteral("文件丢失：") + path, DbError::Kind::Refused);
    if (in.size() > limits::kTableFileBytes)
        throw DbError(QStringLiteral("导入文件超过%1MB，不能导入：").arg(limits::kTableFileBytes / (1024 * 1024)) + path,
                      DbError::Kind::Refused);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw DbError(QStringLiteral("文件已损坏：") + path, DbError::Kind::Refused);
    TableFile file;
    file.table = doc[QStringLiteral("table")].toString();
    for (const QJsonValue& c : doc[QStringLiteral("columns")].toArray()) file.columns << c.toString();
    const QJsonArray rows = doc[QStringLiteral("rows")].toArray();
    if (rows.size() > limits::kTableFileRows)
        throw DbError(QStringLiteral("导入文件的记录超过%1条，不能导入：").arg(limits::kTableFileRows) + path,
                      DbError::Kind::Refused);
    for (const QJsonValue& r : rows) {
        QVector<QVariant> row;
        for (const QJsonValue& v : r.toArray()) row << (v.isNull() ? QVariant() : v.toVariant());
        if (row.size() != file.columns.size()) throw DbError(QStringLiteral("文件已损坏：") + path, DbError::Kind::Refused);
        file.rows << row;
    }
    return file;
}

void insertRow(Database& db, const QString& table, const QVector<QVariant>& row, bool skipFirst) {
    // Column names come from the receiving table itself, in its own order.
    QStringList columns;
    Statement info = db.prepare(QStringLiteral("pragma table_info(%1)").arg(table));
    while (info.next()) columns << info.text(1);
    const int first = skipFirst ? 1 : 0;
    const int count = std::min(int(columns.size()) - first, int(row.size()) - first);
    if (count <= 0) return;
    const QStringList names = columns.mid(first, count);
    Statement insert = db.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                                      .arg(table, names.join(QStringLiteral(", ")),
                                           QStringLiteral("?, ").repeated(count - 1) + QStringLiteral("?")));
    for (int c = 0; c < count; ++c) insert.bindAt(c + 1, row[first + c]);
    insert.run();
}

}  // namespace kelvor
