/*
 * Turns a candidate's snapshots into the compact texts a journal row keeps, and back into
 * whole-form objects. Going in, a snapshot is parsed, its tables are reduced to columns and values
 * or to changed cells, and the JSON is deflated where that pays. Coming out, the text is inflated
 * and parsed, and its version number decides whether it needs expanding. The state before is a
 * patch on the state after, so it can be rebuilt only with the after text it was made against. The
 * functions share no mutable state.
 */
#include "scoring/JournalSnapshot.h"

#include "scoring/Journal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace kelvor {

namespace {

const QString kVersionKey = QStringLiteral("v");
const QString kWholeTables = QStringLiteral("表");
const QString kChangedCells = QStringLiteral("差");

// Compacting and expanding walk this list, so a snapshot key that is not in it is dropped from the
// compact form.
const QStringList& tables() {
    static const QStringList names{QStringLiteral("结构得分"), QStringLiteral("考官打分"), QStringLiteral("考生得分")};
    return names;
}

// Looking up a missing key or an index past the end gives undefined, so both kinds of empty are
// caught here; 0 and an empty text count as values.
bool isNull(const QJsonValue& v) { return v.isNull() || v.isUndefined(); }

bool leftOut(const QString& table, const QString& column) { return compactLeavesOut(table, column); }


// A compact state is stored deflated (as "z:" and Base64) where that is
// shorter, which it is for all but the smallest differences: the numbers
// and column names of a candidate's tables repeat a great deal.
const QString kDeflated = QStringLiteral("z:");
// No candidate's state comes near this; a row claiming more (a forged
// archive) reads as empty rather than making the reader allocate it.
constexpr quint32 kLargestInflated = 4u << 20;

}  // namespace

bool compactLeavesOut(const QString& table, const QString& column) {
    static const QSet<QString> ranks{QStringLiteral("排名"), QStringLiteral("总排名"), QStringLiteral("结构排名"),
                                     QStringLiteral("结构总排名")};
    return table == QStringLiteral("考生得分") && ranks.contains(column);
}

QString storedJournalText(const QString& json, int level) {
    const QByteArray utf8 = json.toUtf8();
    // The prefix cannot be mistaken for plain JSON, since an object's text starts with a brace.
    // The deflated text is all ASCII, so its character count compares fairly with the UTF-8 byte
    // count.
    const QString deflated = kDeflated + QString::fromLatin1(qCompress(utf8, level).toBase64());
    return deflated.size() < utf8.size() ? deflated : json;
}

namespace {

QString stored(const QString& json) { return storedJournalText(json, 9); }

}  // namespace

QByteArray journalTextJson(const QString& text) {
    if (!text.startsWith(kDeflated)) return text.toUtf8();
    const QByteArray packed = QByteArray::fromBase64(QStringView(text).mid(kDeflated.size()).toLatin1());
    if (packed.size() < 4) return {};
    // qCompress puts the inflated length in front as four big-endian bytes: 00 00 17 70 means
    // 6000. It is read here because qUncompress allocates by it.
    const quint32 size = (quint32(quint8(packed[0])) << 24) | (quint32(quint8(packed[1])) << 16) |
                         (quint32(quint8(packed[2])) << 8) | quint32(quint8(packed[3]));
    if (size > kLargestInflated) return {};
    return qUncompress(packed);
}

namespace {

// Empty, broken or non-object text gives an empty object, which has no version and so passes
// through the readers below as an empty state.
QJsonObject parsed(const QString& text) { return QJsonDocument::fromJson(journalTextJson(text)).object(); }

// A whole snapshot has no version key, so toInt gives 0 and it is taken as it is.
bool isCompact(const QJsonObject& o) { return o.value(kVersionKey).toInt() >= 2; }

// One table's rows as [[columns], [values], …], naming only the columns that
// hold a value in some row.
QJsonArray compactTable(const QString& table, const QJsonArray& rows) {
    // No rows gives [] without a column list, whereas rows that are all empty still give one entry
    // each, so the row count survives.
    if (rows.isEmpty()) return {};
    QStringList columns;
    for (const QJsonValue& row : rows) {
        const QJsonObject o = row.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!isNull(it.value()) && !leftOut(table, it.key()) && !columns.contains(it.key())) columns << it.key();
    }
    QJsonArray out{QJsonArray::fromStringList(columns)};
    for (const QJsonValue& row : rows) {
        const QJsonObject o = row.toObject();
        QJsonArray values;
        // A gap is written as null to keep later values under their columns: {a:5} and {c:7}
        // become [[a,c],[5,null],[null,7]].
        for (const QString& c : columns) values.append(o.value(c).isUndefined() ? QJsonValue() : o.value(c));
        out.append(values);
    }
    return out;
}

// Reverses compactTable, except that an empty cell comes back as a missing key rather than a null;
// compare such rows with sameSnapshotValue.
QJsonArray wholeTable(const QJsonArray& compact) {
    QJsonArray rows;
    if (compact.isEmpty()) return rows;
    const QJsonArray columns = compact.first().toArray();
    // Entry 0 is the column list, so rows start at 1.
    for (qsizetype r = 1; r < compact.size(); ++r) {
        const QJsonArray values = compact.at(r).toArray();
        QJsonObject row;
        for (qsizetype c = 0; c < columns.size(); ++c)
            if (!isNull(values.at(c))) row.insert(columns.at(c).toString(), values.at(c));
        rows.append(row);
    }
    return rows;
}

QJsonObject wholeAfter(const QJsonObject& stored) {
    if (!isCompact(stored)) return stored;
    QJsonObject out;
    for (const QString& t : tables()) out.insert(t, wholeTable(stored.value(t).toArray()));
    return out;
}

}  // namespace

bool sameSnapshotValue(const QJsonValue& a, const QJsonValue& b) {
    if (isNull(a) || isNull(b)) return isNull(a) == isNull(b);
    return a == b;
}

QString snapshotText(const QJsonObject& snapshot) {
    return QString::fromUtf8(QJsonDocument(snapshot).toJson(QJsonDocument::Compact));
}

namespace {

QString compactAfterOf(const QJsonObject& whole) {
    QJsonObject out{{kVersionKey, 2}};
    for (const QString& t : tables()) out.insert(t, compactTable(t, whole.value(t).toArray()));
    return stored(snapshotText(out));
}

// Rows are paired by position, not by any key in them. The result holds the values of `was`, which
// journalledBefore lays over the state after.
QString compactBeforeOf(const QJsonObject& was, const QJsonObject& is) {
    QJsonObject whole, changed;
    for (const QString& t : tables()) {
        const QJsonArray a = was.value(t).toArray(), b = is.value(t).toArray();
        const QJsonArray table = compactTable(t, a);
        if (a.size() != b.size()) {
            // With different row counts the positions no longer pair up. An empty table is
            // recorded too; otherwise rows added by the change would remain in the rebuilt state
            // before.
            whole.insert(t, table);
            continue;
        }
        QJsonObject cells;
        for (qsizetype r = 0; r < a.size(); ++r) {
            const QJsonObject x = a.at(r).toObject(), y = b.at(r).toObject();
            QJsonObject row;
            for (auto it = x.begin(); it != x.end(); ++it)
                if (!leftOut(t, it.key()) && !sameSnapshotValue(it.value(), y.value(it.key()))) row.insert(it.key(), it.value());
            // A cell that only the state after fills is recorded as null, telling the reader to
            // remove it. Before {a:80}, after {a:85, b:3} gives {a:80, b:null}.
            for (auto it = y.begin(); it != y.end(); ++it)
                if (!leftOut(t, it.key()) && !x.contains(it.key()) && !isNull(it.value())) row.insert(it.key(), QJsonValue());
            if (!row.isEmpty()) cells.insert(QString::number(r), row);
        }
        // An unchanged table is named in neither part, and the reader then takes it from the state
        // after. A change in ranks alone ends here as well.
        if (cells.isEmpty()) continue;
        // Whichever says it in fewer bytes: the changed cells or the whole table.
        if (snapshotText(cells).size() < QJsonDocument(table).toJson(QJsonDocument::Compact).size())
            changed.insert(t, cells);
        else
            whole.insert(t, table);
    }
    QJsonObject out{{kVersionKey, 2}};
    if (!whole.isEmpty()) out.insert(kWholeTables, whole);
    if (!changed.isEmpty()) out.insert(kChangedCells, changed);
    return stored(snapshotText(out));
}

}  // namespace

// Expects a whole snapshot, with rows as objects keyed by column; a text that is already compact
// is not expanded first.
QString compactAfter(const QString& after) { return after.isEmpty() ? after : compactAfterOf(parsed(after)); }

QString compactBefore(const QString& before, const QString& after) {
    return before.isEmpty() ? before : compactBeforeOf(parsed(before), parsed(after));
}

std::pair<QString, QString> compactChange(const QString& before, const QString& after) {
    const QJsonObject is = parsed(after);  // each snapshot read once
    return {before.isEmpty() ? before : compactBeforeOf(parsed(before), is), after.isEmpty() ? after : compactAfterOf(is)};
}

QJsonObject journalledAfter(const JournalRow& row) { return wholeAfter(parsed(row.after)); }

QJsonObject journalledBefore(const JournalRow& row) {
    const QJsonObject stored = parsed(row.before);
    // A whole snapshot, or the empty object from an empty text, needs nothing from the state
    // after.
    if (!isCompact(stored)) return stored;
    // Tables the difference doesn't mention keep these values. Ranks are absent from the result
    // when the state after was stored compact.
    QJsonObject state = journalledAfter(row);
    const QJsonObject whole = stored.value(kWholeTables).toObject();
    for (auto it = whole.begin(); it != whole.end(); ++it) state.insert(it.key(), wholeTable(it.value().toArray()));
    const QJsonObject changed = stored.value(kChangedCells).toObject();
    for (auto t = changed.begin(); t != changed.end(); ++t) {
        QJsonArray rows = state.value(t.key()).toArray();
        const QJsonObject cells = t.value().toObject();
        for (auto r = cells.begin(); r != cells.end(); ++r) {
            const qsizetype index = r.key().toLongLong();
            // An index with no matching row in the state after is skipped, so no row is invented
            // for it.
            if (index < 0 || index >= rows.size()) continue;
            QJsonObject values = rows.at(index).toObject();
            const QJsonObject old = r.value().toObject();
            for (auto c = old.begin(); c != old.end(); ++c) {
                if (isNull(c.value()))
                    values.remove(c.key());
                else
                    values.insert(c.key(), c.value());
            }
            // The JSON containers hand out copies, so the edited row must be put back into its
            // table, and the table into the state below.
            rows.replace(index, values);
        }
        state.insert(t.key(), rows);
    }
    return state;
}

}  // namespace kelvor
