/*
 * Saves one result set to a file and brings it back as a TableFile, whose rows can then be
 * inserted into a table by position. selectTable() fills the structure, tableFileBytes() encodes
 * it in a binary layout and saveTableFile() writes it. On the way back loadTableFile() checks the
 * size and tableFileFrom() picks the reader by the leading bytes; JSON is read but not written.
 * Reader and the put functions have to agree byte for byte, so a change of layout touches both
 * sides and the version byte.
 */
#include "kelvor/exchange/TableFile.h"

#include "core/Database.h"
#include "core/Limits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtEndian>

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

// The length comes first, in four bytes: "AB" becomes 02 00 00 00 41 42.
void putBytes(QByteArray& out, const QByteArray& bytes) {
    putCount(out, quint32(bytes.size()));
    out.append(bytes);
}

// Picks the type byte from the value's own type. Int is widened to eight bytes like LongLong, and
// types without a byte of their own are stored as text. The integer 5 takes nine bytes: the type
// byte, 05 and seven zeros.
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

// Reads the binary form; every length is checked against what is left.
class Reader {
public:
    // Keeps a reference to the data, so the bytes have to outlive the reader.
    Reader(const QByteArray& data, const QString& path) : data_(data), path_(path) {}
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
        // Checked before the copy, as mid() alone would quietly return fewer bytes.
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
        default: throw broken();
        }
    }
    bool atEnd() const { return at_ == data_.size(); }
    DbError broken() const { return DbError(QStringLiteral("文件已损坏：") + path_, DbError::Kind::Refused); }

private:
    const char* eight() {
        need(8);
        const char* p = data_.constData() + at_;
        at_ += 8;
        return p;
    }
    // Has to be called before at_ moves, which keeps the position from passing the end of the
    // data.
    void need(qint64 n) {
        if (n < 0 || data_.size() - at_ < n) throw broken();
    }
    const QByteArray& data_;
    QString path_;
    qint64 at_ = 0;
};

TableFile readBinary(const QByteArray& data, const QString& path) {
    Reader in(data, path);
    // Steps over the four magic bytes, which tableFileFrom() has already matched.
    for (int i = 0; i < 4; ++i) in.byte();
    if (in.byte() != kVersion) throw in.broken();
    TableFile file;
    file.table = QString::fromUtf8(in.bytes());
    const quint32 columns = in.count();
    if (columns == 0 || columns > 1000) throw in.broken();
    for (quint32 c = 0; c < columns; ++c) file.columns << QString::fromUtf8(in.bytes());
    // The count is bounded twice before memory is reserved for it. Five columns and 1000 rows
    // claim at least 5000 bytes, so a shorter file fails the second check; the product is taken in
    // 64 bits because two 32-bit counts could wrap.
    const quint32 rows = in.count();
    if (rows > quint32(limits::kTableFileRows))
        throw DbError(QStringLiteral("导入文件的记录超过%1条，不能导入：").arg(limits::kTableFileRows) + path,
                      DbError::Kind::Refused);
    // Each cell takes at least a byte: a count the data cannot hold is refused before reserving.
    if (qint64(rows) * columns > data.size()) throw in.broken();
    file.rows.reserve(rows);
    for (quint32 r = 0; r < rows; ++r) {
        QVector<QVariant> row;
        row.reserve(columns);
        for (quint32 c = 0; c < columns; ++c) row << in.cell();
        file.rows << row;
    }
    // Left-over bytes mean that the counts and the data disagree.
    if (!in.atEnd()) throw in.broken();
    return file;
}

TableFile readJson(const QByteArray& data, const QString& path) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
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
        // Cells are matched to columns by position alone, so a row of another width is refused.
        if (row.size() != file.columns.size()) throw DbError(QStringLiteral("文件已损坏：") + path, DbError::Kind::Refused);
        file.rows << row;
    }
    return file;
}

}  // namespace

QByteArray tableFileBytes(const TableFile& file) {
    // Four bytes only, without the terminating zero of the literal.
    QByteArray out(kMagic, 4);
    out.append(kVersion);
    putBytes(out, file.table.toUtf8());
    putCount(out, quint32(file.columns.size()));
    for (const QString& c : file.columns) putBytes(out, c.toUtf8());
    putCount(out, quint32(file.rows.size()));
    // Walks the columns rather than the row's own cells: a short row is filled up with empty cells
    // and extra cells are dropped, so each row has the width that readBinary() expects.
    for (const auto& row : file.rows)
        for (int c = 0; c < file.columns.size(); ++c) putCell(out, row.value(c));
    return out;
}

TableFile tableFileFrom(const QByteArray& data, const QString& path) {
    // Anything without the magic goes to the JSON reader, which refuses what it cannot parse.
    return data.startsWith(kMagic) ? readBinary(data, path) : readJson(data, path);
}

void saveTableFile(const TableFile& file, const QString& path) {
    const QByteArray bytes = tableFileBytes(file);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed write
    // leaves an existing file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw DbError(QStringLiteral("无法写入文件：") + path, DbError::Kind::Refused);
}

TableFile loadTableFile(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw DbError(QStringLiteral("文件丢失：") + path, DbError::Kind::Refused);
    // Checked before readAll() takes the whole file into memory.
    if (in.size() > limits::kTableFileBytes)
        throw DbError(QStringLiteral("导入文件超过%1MB，不能导入：").arg(limits::kTableFileBytes / (1024 * 1024)) + path,
                      DbError::Kind::Refused);
    return tableFileFrom(in.readAll(), path);
}

RowInserter::RowInserter(Database& db, const QString& table, bool skipFirst)
    : db_(db), table_(table), first_(skipFirst ? 1 : 0) {
    // Column names come from the receiving table itself, in its own order.
    Statement info = db.prepare(QStringLiteral("pragma table_info(%1)").arg(table));
    while (info.next()) columns_ << info.text(1);
}

void RowInserter::insert(const QVector<QVariant>& row) {
    // The shorter of table and row decides. With 6 columns, a row of 5 cells and first_ 1, min(5,
    // 4) = 4 values go to columns 2 to 5, and the last column is left to its default.
    const int count = std::min(int(columns_.size()) - first_, int(row.size()) - first_);
    if (count <= 0) return;
    if (count != count_) {  // rows of one file all have one width: prepared once
        const QStringList names = columns_.mid(first_, count);
        statement_.emplace(db_.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                                           .arg(table_, names.join(QStringLiteral(", ")),
                                                QStringLiteral("?, ").repeated(count - 1) + QStringLiteral("?"))));
        count_ = count;
    }
    for (int c = 0; c < count; ++c) statement_->bindAt(c + 1, row[first_ + c]);
    statement_->run();
}

// Reads the columns and prepares the statement anew on each call, so many rows are better served
// by one RowInserter.
void insertRow(Database& db, const QString& table, const QVector<QVariant>& row, bool skipFirst) {
    RowInserter(db, table, skipFirst).insert(row);
}

}  // namespace kelvor
