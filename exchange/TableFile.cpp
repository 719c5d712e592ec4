#include "exchange/TableFile.h"

#include "store/Database.h"
#include "store/Limits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtEndian>

namespace kelvor {

TableRows indexedRows(const QByteArray& data, qint64 first, quint32 rows, quint32 columns, const QString& path);

TableFile selectTable(Database& db, const QString& table, const QString& sql, std::initializer_list<QVariant> values) {
    TableFile file;
    file.table = table;
    Statement st = db.prepare(sql);
    st.bind(values);
    for (int c = 0; c < st.columnCount(); ++c) file.columns << st.columnName(c);
    QVector<QVariant> row;
    while (st.next()) {
        row.clear();
        for (int c = 0; c < st.columnCount(); ++c) row << st.value(c);
        file.rows << row;
    }
    return file;
}

namespace {

// The table file: "KVTB", a version byte, the table name, the column names,
// the row count, then every cell as a type byte (0 none, 1 integer, 2 real,
// 3 text, 4 bytes) and its value, little-endian, texts in UTF-8 after their
// length. Cheap to write and read; files of the first format (JSON) are
// still read.
constexpr char kMagic[] = "KVTB";
constexpr char kVersion = 1;

void putCount(QByteArray& out, quint32 n) {
    char b[4];
    qToLittleEndian<quint32>(n, b);
    out.append(b, 4);
}

void putBytes(QByteArray& out, const QByteArray& bytes) {
    putCount(out, quint32(bytes.size()));
    out.append(bytes);
}

void putCell(QByteArray& out, const QVariant& v) {
    char b[8];
    if (!v.isValid() || v.isNull()) {
        out.append('\0');
    } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        out.append('\1');
        qToLittleEndian<qint64>(v.toLongLong(), b);
        out.append(b, 8);
    } else if (v.typeId() == QMetaType::Double) {
        out.append('\2');
        qToLittleEndian<double>(v.toDouble(), b);
        out.append(b, 8);
    } else if (v.typeId() == QMetaType::QByteArray) {
        out.append('\4');
        putBytes(out, v.toByteArray());
    } else {
        out.append('\3');
        putBytes(out, v.toString().toUtf8());
    }
}

DbError broken(const QString& path) { return DbError(QStringLiteral("文件已损坏：") + path, DbError::Kind::Refused); }

// Reads the binary form; every length is checked against what is left.
class Reader {
public:
    Reader(const QByteArray& data, const QString& path, qint64 at = 0) : data_(data), path_(path), at_(at) {}
    quint8 byte() {
        need(1);
        return quint8(data_[at_++]);
    }
    quint32 count() {
        need(4);
        const quint32 n = qFromLittleEndian<quint32>(data_.constData() + at_);
        at_ += 4;
        return n;
    }
    QByteArray bytes() {
        const quint32 n = count();
        need(n);
        const QByteArray b = data_.mid(at_, n);
        at_ += n;
        return b;
    }
    QVariant cell() {
        switch (byte()) {
        case 0: return QVariant();
        case 1: return QVariant(qFromLittleEndian<qint64>(eight()));
        case 2: return QVariant(qFromLittleEndian<double>(eight()));
        case 3: return QVariant(QString::fromUtf8(bytes()));
        case 4: return QVariant(bytes());
        default: throw broken(path_);
        }
    }
    // Steps over one cell, checking it, without building its value.
    void skipCell() {
        switch (byte()) {
        case 0: return;
        case 1:
        case 2: eight(); return;
        case 3:
        case 4: skip(count()); return;
        default: throw broken(path_);
        }
    }
    qint64 at() const { return at_; }
    bool atEnd() const { return at_ == data_.size(); }

private:
    const char* eight() {
        need(8);
        const char* p = data_.constData() + at_;
        at_ += 8;
        return p;
    }
    void skip(qint64 n) {
        need(n);
        at_ += n;
    }
    void need(qint64 n) {
        if (n < 0 || data_.size() - at_ < n) throw broken(path_);
    }
    const QByteArray& data_;
    QString path_;
    qint64 at_ = 0;
};

DbError overLimit(const QString& what, const QString& path) {
    return DbError(QStringLiteral("导入文件的%1，不能导入：").arg(what) + path, DbError::Kind::Refused);
}

void checkShape(qint64 columns, qint64 rows, const QString& path) {
    if (columns > limits::kTableFileColumns) throw overLimit(QStringLiteral("列数超过%1").arg(limits::kTableFileColumns), path);
    if (rows > limits::kTableFileRows) throw overLimit(QStringLiteral("记录超过%1条").arg(limits::kTableFileRows), path);
    if (rows * columns > limits::kTableFileCells)
        throw overLimit(QStringLiteral("单元格超过%1个").arg(limits::kTableFileCells), path);
}

TableFile readBinary(const QByteArray& data, const QString& path) {
    Reader in(data, path);
    for (int i = 0; i < 4; ++i) in.byte();
    if (in.byte() != kVersion) throw broken(path);
    TableFile file;
    file.table = QString::fromUtf8(in.bytes());
    const quint32 columns = in.count();
    if (columns == 0) throw broken(path);
    checkShape(columns, 0, path);
    for (quint32 c = 0; c < columns; ++c) file.columns << QString::fromUtf8(in.bytes());
    const quint32 rows = in.count();
    checkShape(columns, rows, path);
    // Each cell takes at least a byte: a count the data cannot hold is refused before reserving.
    if (qint64(rows) * columns > data.size() - in.at()) throw broken(path);
    file.rows = indexedRows(data, in.at(), rows, columns, path);
    return file;
}

TableFile readJson(const QByteArray& data, const QString& path) {
    // The first format is expanded whole by the JSON reader: it has a bound of its own.
    if (data.size() > limits::kTableFileJsonBytes)
        throw overLimit(QStringLiteral("超过%1MB").arg(limits::kTableFileJsonBytes / (1024 * 1024)), path);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) throw broken(path);
    TableFile file;
    file.table = doc[QStringLiteral("table")].toString();
    for (const QJsonValue& c : doc[QStringLiteral("columns")].toArray()) file.columns << c.toString();
    const QJsonArray rows = doc[QStringLiteral("rows")].toArray();
    checkShape(file.columns.size(), rows.size(), path);
    for (const QJsonValue& r : rows) {
        QVector<QVariant> row;
        for (const QJsonValue& v : r.toArray()) row << (v.isNull() ? QVariant() : v.toVariant());
        if (row.size() != file.columns.size()) throw broken(path);
        file.rows << row;
    }
    return file;
}

}  // namespace

// Checks every cell of the rows that start at `first` and notes where each
// row begins; the bytes are shared with `data`, not copied.
TableRows indexedRows(const QByteArray& data, qint64 first, quint32 rows, quint32 columns, const QString& path) {
    TableRows out;
    out.bytes_ = data;
    out.starts_.reserve(rows);
    out.widths_.reserve(rows);
    Reader in(data, path, first);
    for (quint32 r = 0; r < rows; ++r) {
        out.starts_ << in.at();
        out.widths_ << int(columns);
        for (quint32 c = 0; c < columns; ++c) in.skipCell();
    }
    if (!in.atEnd()) throw broken(path);
    return out;
}

TableRows::TableRows(std::initializer_list<QVector<QVariant>> rows) {
    for (const QVector<QVariant>& row : rows) *this << row;
}

QVector<QVariant> TableRows::operator[](qsizetype i) const {
    Reader in(bytes_, QString(), starts_[i]);
    QVector<QVariant> row;
    row.reserve(widths_[i]);
    for (int c = 0; c < widths_[i]; ++c) row << in.cell();
    return row;
}

TableRows& TableRows::operator<<(const QVector<QVariant>& row) {
    starts_ << bytes_.size();
    widths_ << int(row.size());
    for (const QVariant& cell : row) putCell(bytes_, cell);
    return *this;
}

QByteArray TableRows::cellBytes(qsizetype i) const {
    const qint64 end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
    return bytes_.mid(starts_[i], end - starts_[i]);
}

QByteArray tableFileBytes(const TableFile& file) {
    QByteArray out(kMagic, 4);
    out.append(kVersion);
    putBytes(out, file.table.toUtf8());
    putCount(out, quint32(file.columns.size()));
    for (const QString& c : file.columns) putBytes(out, c.toUtf8());
    putCount(out, quint32(file.rows.size()));
    for (qsizetype r = 0; r < file.rows.size(); ++r) {
        // A row of the table's width goes out as its bytes; another is padded or cut.
        if (file.rows.width(r) == file.columns.size()) {
            out.append(file.rows.cellBytes(r));
            continue;
        }
        const QVector<QVariant> row = file.rows[r];
        for (int c = 0; c < file.columns.size(); ++c) putCell(out, row.value(c));
    }
    return out;
}

TableFile tableFileFrom(const QByteArray& data, const QString& path) {
    return data.startsWith(kMagic) ? readBinary(data, path) : readJson(data, path);
}

void saveTableFile(const TableFile& file, const QString& path) {
    const QByteArray bytes = tableFileBytes(file);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw DbError(QStringLiteral("无法写入文件：") + path, DbError::Kind::Refused);
}

TableFile loadTableFile(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw DbError(QStringLiteral("文件丢失：") + path, DbError::Kind::Refused);
    if (in.size() > limits::kTableFileBytes)
        throw DbError(QStringLiteral("导入文件超过%1MB，不能导入：").arg(limits::kTableFileBytes / (1024 * 1024)) + path,
                      DbError::Kind::Refused);
    return tableFileFrom(in.readAll(), path);
}

RowInserter::RowInserter(Database& db, const QString& table, bool skipFirst)
    : db_(db), table_(table), first_(skipFirst ? 1 : 0) {
    // Column names come from the receiving table itself, in its own order.
    columns_ = db.columnNames(table);
}

int RowInserter::columnsOf(const QVector<QVariant>& row) const {
    return std::min(int(columns_.size()) - first_, int(row.size()) - first_);
}

Statement RowInserter::prepareFor(int count, int rows) {
    const QString values = QStringLiteral("(") + QStringLiteral("?, ").repeated(count - 1) + QStringLiteral("?)");
    QStringList all;
    for (int r = 0; r < rows; ++r) all << values;
    return db_.prepare(QStringLiteral("insert into %1 (%2) values %3")
                           .arg(table_, columns_.mid(first_, count).join(QStringLiteral(", ")), all.join(QStringLiteral(", "))));
}

void RowInserter::insert(const QVector<QVariant>& row) {
    const int count = columnsOf(row);
    if (count <= 0) return;
    if (count != count_) {  // rows of one file all have one width: prepared once
        statement_.emplace(prepareFor(count, 1));
        count_ = count;
    }
    for (int c = 0; c < count; ++c) statement_->bindAt(c + 1, row[first_ + c]);
    statement_->run();
}

void RowInserter::insertAll(const QList<QVector<QVariant>>& rows, const std::function<void(qsizetype)>& progress) {
    // At most 999 values to a statement (the engine's bound), at most 100
    // rows. `progress` hears the rows done before each statement.
    constexpr int kValues = 999, kRows = 100;
    qsizetype at = 0;
    std::optional<Statement> many;
    int manyCount = -1;
    while (at < rows.size()) {
        const int count = columnsOf(rows[at]);
        const int chunk = count > 0 ? std::min(kRows, kValues / count) : 1;
        qsizetype same = at;
        while (same < rows.size() && same - at < chunk && columnsOf(rows[same]) == count) ++same;
        if (count <= 0 || same - at < chunk) {
            for (; at < same; ++at) {
                if (progress) progress(at);
                insert(rows[at]);
            }
        } else {
            if (progress) progress(at);
            if (count != manyCount) {
                many.emplace(prepareFor(count, chunk));
                manyCount = count;
            }
            int index = 1;
            for (; at < same; ++at)
                for (int c = 0; c < count; ++c) many->bindAt(index++, rows[at][first_ + c]);
            many->run();
        }
    }
}

void insertRow(Database& db, const QString& table, const QVector<QVariant>& row, bool skipFirst) {
    RowInserter(db, table, skipFirst).insert(row);
}

}  // namespace kelvor
