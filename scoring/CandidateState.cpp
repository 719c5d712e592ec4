/*
 * Reads what three tables hold for one or many candidates of an interview and writes that state as
 * journal text. readTable fills each CandidateState with columns sorted by name and rows in the
 * order its query sets; the comparisons and writers match rows by position and so depend on that
 * order. snapshotText gives the state in full, and sameAs compares two states by that text.
 * compactStateChange gives a shorter pair, whose before text holds only what differs from the
 * after state.
 */
#include "scoring/CandidateState.h"

#include "store/Database.h"
#include "store/Schema.h"
#include "scoring/JournalSnapshot.h"
#include "scoring/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMetaType>
#include <cmath>

namespace kelvor {

// A name's position here is also its table's index in CandidateState::tables, and the loops over
// tables run from 0 to 2, so order and count are relied on throughout.
const std::array<QString, 3>& candidateStateTables() {
    static const std::array<QString, 3> names{QStringLiteral("结构得分"), QStringLiteral("考官打分"),
                                              QStringLiteral("考生得分")};
    return names;
}

namespace {

constexpr int kResultsTable = 2;

// Reads one table's rows for one candidate (`record`) or for the candidates
// of `wanted`, in one pass over the interview's rows.
void readTable(Database& db, int table, const QString& order, const QString& code, const QString* record,
               const QSet<QString>& wanted, bool keepRowId, QHash<QString, CandidateState>* states) {
    const QString& name = candidateStateTables()[table];
    // Rows of several candidates are sorted by 考生序号 first, so each candidate's rows arrive
    // together and the loop below can detect a new owner by comparing with the previous row.
    Statement rows = db.prepare(QStringLiteral("select * from ") + name +
                                (record ? QStringLiteral(" where 面试代号=? and 考生序号=? order by ")
                                        : QStringLiteral(" where 面试代号=? order by 考生序号, ")) +
                                order);
    if (record)
        rows.bind({code, *record});
    else
        rows.bind({code});
    QMap<QString, int> columns;  // sorted as a JSON object sorts its keys
    int recordColumn = -1;
    for (int c = 0; c < rows.columnCount(); ++c) {
        const QString column = rows.columnName(c);
        // Noted before the skips below, since the owner column is needed to group the rows
        // although it is not kept as a value.
        if (column == QStringLiteral("考生序号")) recordColumn = c;
        if (column == QStringLiteral("面试代号") || column == QStringLiteral("考生序号") ||
            column == QString::fromUtf16(kRankSubjectColumn))
            continue;
        // Drops the first column of "select *" by position, whatever its name; readStates asks for
        // this on the first table only.
        if (!keepRowId && c == 0) continue;
        columns.insert(column, c);
    }
    const QStringList columnNames = columns.keys();
    const QVector<int> indexes = columns.values().toVector();
    // Set ahead of the loop so that a single candidate without rows still gets an entry that names
    // its columns.
    if (record) (*states)[*record].tables[table].columns = columnNames;
    QString current;
    StateTable* out = nullptr;
    while (rows.next()) {
        const QString owner = rows.text(recordColumn);
        if (!out || owner != current) {
            current = owner;
            // out points into the hash, where an insertion may move entries. It is therefore
            // fetched anew at each change of owner, the only point in this loop that inserts, and
            // stays null for candidates nobody asked for, whose rows are then skipped.
            out = nullptr;
            if (record || wanted.contains(owner)) {
                out = &(*states)[owner].tables[table];
                out->columns = columnNames;
            }
        }
        if (!out) continue;
        QVector<QVariant> values;
        values.reserve(indexes.size());
        for (int c : indexes) values.push_back(rows.isNull(c) ? QVariant() : rows.value(c));
        out->rows.push_back(std::move(values));
    }
    // A wanted candidate without rows in this table still names its columns.
    for (const QString& r : wanted) (*states)[r].tables[table].columns = columnNames;
}

QHash<QString, CandidateState> readStates(Database& db, const QString& code, const QString* record,
                                          const QSet<QString>& wanted) {
    QHash<QString, CandidateState> states;
    readTable(db, 0, QStringLiteral("自动编号"), code, record, wanted, false, &states);
    readTable(db, 1, QStringLiteral("评委序号, 自动编号"), code, record, wanted, true, &states);
    readTable(db, kResultsTable, QStringLiteral("编号"), code, record, wanted, true, &states);
    return states;
}

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// A value as QJsonDocument writes it after reading the snapshot back: the
// snapshot's own text except where reading changes it (-0 reads as the
// integer 0); a text with characters to escape, and any other kind of
// value, written by Qt itself from the snapshot's text.
void appendReadBack(QByteArray& out, const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType: out += "null"; return;
    case QMetaType::LongLong: out += QByteArray::number(v.toLongLong()); return;
    case QMetaType::Double:
        if (const double d = v.toDouble(); std::isfinite(d)) {
            // Catches 0.0 and -0.0 alike, since -0.0 == 0 holds; both become 0.
            if (d == 0)
                out += '0';
            else
                appendJsonValue(out, v);
            return;
        }
        break;
    case QMetaType::QString: {
        const QString text = v.toString();
        bool plain = true;
        // Plain means no control character, quote, backslash or surrogate; such a text can be
        // copied between quotes as it is, which spares a JSON round trip.
        for (QChar c : text) plain = plain && c.unicode() >= 0x20 && c != u'"' && c != u'\\' && !c.isSurrogate();
        if (plain) {
            out += '"';
            out += text.toUtf8();
            out += '"';
            return;
        }
        break;
    }
    default: break;
    }
    // QJsonDocument parses only an object or array at the top level, so the value travels inside
    // an array and the outer brackets are cut off afterwards: a"b is written as ["a\"b"] and
    // leaves "a\"b".
    QByteArray written("[");
    appendJsonValue(written, v);
    written += ']';
    const QByteArray array = QJsonDocument::fromJson(written).toJson(QJsonDocument::Compact);
    out += array.mid(1, array.size() - 2);
}

QByteArray readBack(const QVariant& v) {
    QByteArray out;
    appendReadBack(out, v);
    return out;
}

// Whether two values read back alike (as the journal's comparison of two
// snapshots' values finds them): an empty value and a missing one alike,
// numbers by their value.
bool sameValue(const QVariant& a, const QVariant& b) {
    if (isNull(a) || isNull(b)) return isNull(a) == isNull(b);
    const int ta = a.typeId(), tb = b.typeId();
    const bool numbers = (ta == QMetaType::LongLong || ta == QMetaType::Double) &&
                         (tb == QMetaType::LongLong || tb == QMetaType::Double);
    // Two integers are compared as integers, because a double cannot tell all of them apart beyond
    // 2^53. An integer and a double go through double below, so 3 and 3.0 are the same.
    if (numbers && ta == QMetaType::LongLong && tb == QMetaType::LongLong) return a.toLongLong() == b.toLongLong();
    if (numbers && std::isfinite(a.toDouble()) && std::isfinite(b.toDouble())) return a.toDouble() == b.toDouble();
    if (ta == QMetaType::QString && tb == QMetaType::QString) return a.toString() == b.toString();
    // Remaining mixtures compare by their written form: the text "3" differs from the number 3 by
    // its quotes.
    return readBack(a) == readBack(b);
}

// Whether two values give the same snapshot text.
bool sameSnapshotText(const QVariant& a, const QVariant& b) {
    // Null matches only null. Unlike sameValue, an integer and a double are compared here by the
    // text appendJsonValue writes, not by number.
    if (isNull(a) || isNull(b)) return isNull(a) == isNull(b);
    if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong) return a.toLongLong() == b.toLongLong();
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) return a.toString() == b.toString();
    QByteArray x, y;
    appendJsonValue(x, a);
    appendJsonValue(y, b);
    return x == y;
}

void appendName(QByteArray& out, const QString& name) { appendReadBack(out, QVariant(name)); }

bool leftOut(int table, const QString& column) { return compactLeavesOut(candidateStateTables()[table], column); }

// One table as [[columns], [values], …], naming only the columns that hold
// a value in some row (none at all: []).
QByteArray compactTable(int table, const StateTable& t) {
    // No rows gives [], while rows without any kept value still give one empty array each after
    // the empty heading, as in [[],[]] for one row, so the row count survives.
    if (t.rows.isEmpty()) return "[]";
    // In the order they first hold a value, row by row.
    QVector<int> kept;
    // With columns A, B, C and rows (null, 5, null) and (1, null, 2), kept becomes B, A, C and the
    // result is [["B","A","C"],[5,null,null],[null,1,2]].
    for (const QVector<QVariant>& row : t.rows)
        for (int c = 0; c < t.columns.size(); ++c)
            if (!isNull(row.value(c)) && !leftOut(table, t.columns[c]) && !kept.contains(c)) kept.push_back(c);
    QByteArray out("[[");
    for (int i = 0; i < kept.size(); ++i) {
        if (i > 0) out += ',';
        appendName(out, t.columns[kept[i]]);
    }
    out += ']';
    for (const QVector<QVariant>& row : t.rows) {
        out += ",[";
        for (int i = 0; i < kept.size(); ++i) {
            if (i > 0) out += ',';
            appendReadBack(out, row.value(kept[i]));
        }
        out += ']';
    }
    out += ']';
    return out;
}

QString compactAfterOf(const CandidateState& state) {
    QByteArray out("{\"v\":2");
    for (int t = 0; t < 3; ++t) {
        out += ',';
        appendName(out, candidateStateTables()[t]);
        out += ':';
        out += compactTable(t, state.tables[t]);
    }
    out += '}';
    return storedJournalText(QString::fromUtf8(out), 9);
}

// An object of members already written, keys in JSON object order.
QByteArray jsonObject(const QMap<QString, QByteArray>& members) {
    // The values must already be valid JSON, as they are inserted untouched. QMap sorts keys as
    // strings, so row "10" comes before row "2".
    QByteArray out("{");
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        if (out.size() > 1) out += ',';
        appendName(out, it.key());
        out += ':';
        out += it.value();
    }
    return out + '}';
}

// The cells of `was` that differ from `is` (same rows, same columns), as
// {"row":{"column":value before}}, rows and columns in JSON object order.
QByteArray changedCells(int table, const StateTable& was, const StateTable& is) {
    // Indexes both tables by the same row number, so the caller must have checked that the row
    // counts agree. A cell that went from 80 to 85 in the first row is recorded as
    // {"0":{"column":80}}.
    QMap<QString, QByteArray> rows;
    for (int r = 0; r < was.rows.size(); ++r) {
        QMap<QString, QByteArray> cells;
        for (int c = 0; c < was.columns.size(); ++c) {
            if (leftOut(table, was.columns[c])) continue;
            // Columns are matched by name, so the two tables may list them differently; a column
            // missing afterwards counts as null.
            const int other = is.columns.indexOf(was.columns[c]);
            const QVariant before = was.rows[r].value(c);
            const QVariant after = other < 0 ? QVariant() : is.rows[r].value(other);
            if (!sameValue(before, after)) cells.insert(was.columns[c], readBack(before));
        }
        // A column that exists only afterwards and holds a value there had none before, which is
        // recorded as null.
        for (int c = 0; c < is.columns.size(); ++c)
            if (!leftOut(table, is.columns[c]) && !was.columns.contains(is.columns[c]) && !isNull(is.rows[r].value(c)))
                cells.insert(is.columns[c], "null");
        if (!cells.isEmpty()) rows.insert(QString::number(r), jsonObject(cells));
    }
    // An empty result, rather than {}, tells compactBeforeOf that nothing differs.
    return rows.isEmpty() ? QByteArray() : jsonObject(rows);
}

QString compactBeforeOf(const CandidateState& was, const CandidateState& is) {
    QMap<QString, QByteArray> whole, changed;
    for (int t = 0; t < 3; ++t) {
        const QString& name = candidateStateTables()[t];
        const StateTable& a = was.tables[t];
        const QByteArray table = compactTable(t, a);
        // With differing row counts, positions no longer pair up, so the earlier table is written
        // whole, even as [] when it had no rows.
        if (a.rows.size() != is.tables[t].rows.size()) {
            whole.insert(name, table);
            continue;
        }
        const QByteArray cells = changedCells(t, a, is.tables[t]);
        // An unchanged table is named under neither key, so the before text is complete only
        // together with the after text.
        if (cells.isEmpty()) continue;
        // Whichever says it in fewer characters: the changed cells or the whole table.
        if (QString::fromUtf8(cells).size() < table.size())
            changed.insert(name, cells);
        else
            whole.insert(name, table);
    }
    // The map settles the order of the keys: v, then 差, then 表. When no table differs, only
    // {"v":2} remains.
    QMap<QString, QByteArray> out{{QStringLiteral("v"), "2"}};
    if (!whole.isEmpty()) out.insert(QStringLiteral("表"), jsonObject(whole));
    if (!changed.isEmpty()) out.insert(QStringLiteral("差"), jsonObject(changed));
    return storedJournalText(QString::fromUtf8(jsonObject(out)), 9);
}

}  // namespace

// Every column is written in every row, nulls included, and none is left out as the compact form
// does. The keys are serialised once per table and reused for each row.
QString CandidateState::snapshotText() const {
    QByteArray json("{");
    for (int t = 0; t < 3; ++t) {
        if (t > 0) json += ',';
        json += '"';
        json += candidateStateTables()[t].toUtf8();
        json += "\":[";
        const StateTable& table = tables[t];
        QVector<QByteArray> keys;
        for (const QString& column : table.columns) {
            QByteArray key;
            appendJsonValue(key, column);
            keys << key + ':';
        }
        for (int r = 0; r < table.rows.size(); ++r) {
            if (r > 0) json += ',';
            json += '{';
            for (int c = 0; c < keys.size(); ++c) {
                if (c > 0) json += ',';
                json += keys[c];
                appendJsonValue(json, table.rows[r].value(c));
            }
            json += '}';
        }
        json += ']';
    }
    json += '}';
    return QString::fromUtf8(json);
}

bool CandidateState::sameAs(const CandidateState& other) const {
    for (int t = 0; t < 3; ++t) {
        const StateTable &a = tables[t], &b = other.tables[t];
        // Column names must agree in order as well, since the cells below are compared by index.
        if (a.columns != b.columns || a.rows.size() != b.rows.size()) return false;
        for (int r = 0; r < a.rows.size(); ++r)
            for (int c = 0; c < a.columns.size(); ++c)
                if (!sameSnapshotText(a.rows[r].value(c), b.rows[r].value(c))) return false;
    }
    return true;
}

CandidateState readCandidateState(Database& db, const QString& code, const QString& record) {
    // An empty wanted set is enough here, because the record pointer alone selects the rows.
    return readStates(db, code, &record, {}).value(record);
}

QHash<QString, CandidateState> readCandidateStates(Database& db, const QString& code, const QSet<QString>& records) {
    // Scans the interview's rows once per table however many records are asked for; each record
    // gets an entry, even one without rows.
    return readStates(db, code, nullptr, records);
}

// A null pointer means no state on that side and gives a null string. With before but no after,
// the comparison runs against an empty state, so each table that had rows is written whole.
std::pair<QString, QString> compactStateChange(const CandidateState* before, const CandidateState* after) {
    const CandidateState none;
    return {before ? compactBeforeOf(*before, after ? *after : none) : QString(),
            after ? compactAfterOf(*after) : QString()};
}

}  // namespace kelvor
