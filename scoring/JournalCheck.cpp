/*
 * Checks the journal in two ways: that its rows still chain together, and that the stored marks
 * and results still agree with it. checkJournal walks the chain from the genesis value, noting the
 * heads that the caller's anchors name, then compares those heads with the anchors. If asked, it
 * goes on to publications, results with no journal row, and each candidate's present snapshot
 * against its last row, brought up to date by later balancings. Findings gather in one
 * JournalCheckResult, which report turns into text; the check itself writes nothing to the
 * database.
 */
#include "scoring/JournalCheck.h"

#include "scoring/BalancingJournal.h"
#include "scoring/Journal.h"
#include "scoring/JournalSnapshot.h"
#include "scoring/Marks.h"
#include "scoring/Publication.h"
#include "store/Database.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace kelvor {

namespace {


// Columns that move without a change of the candidate's own (ranks) or that
// number rows (another room's in an archive).
bool ignoredColumn(const QString& table, const QString& column) {
    static const QSet<QString> ranks{QStringLiteral("排名"), QStringLiteral("总排名"), QStringLiteral("结构排名"),
                                     QStringLiteral("结构总排名")};
    if (table == QStringLiteral("考生得分")) return column == QStringLiteral("编号") || ranks.contains(column);
    if (table == QStringLiteral("考官打分")) return column == QStringLiteral("自动编号");
    return column == QStringLiteral("自动编号");
}

// Zero counts as empty, so a judge row holding nothing but zeros has no marks for hasMarks.
bool emptyValue(const QJsonValue& v) { return v.isNull() || v.isUndefined() || (v.isDouble() && v.toDouble() == 0); }

// The judge number and the row number only identify the row, so they do not count as marks.
bool hasMarks(const QJsonObject& judgeRow) {
    for (auto it = judgeRow.begin(); it != judgeRow.end(); ++it)
        if (it.key() != QStringLiteral("评委序号") && it.key() != QStringLiteral("自动编号") && !emptyValue(it.value()))
            return true;
    return false;
}

// Prepares one table of a snapshot for comparison by position. Judge rows without marks are
// dropped, so a blank row present on one side only does not show up as a difference in row count.
QVector<QJsonObject> comparableRows(const QJsonObject& snapshot, const QString& table) {
    QVector<QJsonObject> rows;
    for (const QJsonValue& v : snapshot.value(table).toArray()) {
        const QJsonObject row = v.toObject();
        if (table == QStringLiteral("考官打分") && !hasMarks(row)) continue;
        rows.push_back(row);
    }
    // snapshotDifferences pairs rows by index, so judge rows are put in judge order first; the
    // other tables keep the order the snapshot gives them.
    if (table == QStringLiteral("考官打分"))
        std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value(QStringLiteral("评委序号")).toInt() < b.value(QStringLiteral("评委序号")).toInt();
        });
    return rows;
}

QString shown(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) return QStringLiteral("空");
    if (v.isDouble()) return markText(v.toDouble());
    return v.toVariant().toString();
}

// Names a row within its table for a finding: a judge by number, an item by position from 1 (index
// 0 is 第1项). The results table gets no label.
QString rowLabel(const QString& table, const QJsonObject& row, int index) {
    if (table == QStringLiteral("考官打分"))
        return QStringLiteral("（评委%1）").arg(row.value(QStringLiteral("评委序号")).toInt());
    if (table == QStringLiteral("结构得分")) return QStringLiteral("（第%1项）").arg(index + 1);
    return QString();
}

// A candidate's results as the balancings after its own last row left them.
QJsonObject withLaterBalancings(QJsonObject state, const QString& record, qint64 after,
                                const QVector<QPair<qint64, QHash<QString, BalancedResults>>>& balancings) {
    // Applied in the order given, so the last balancing to move the candidate wins. With the
    // candidate's own row at 40 and balancings at 35, 52 and 60, 35 is passed over as already
    // reflected in that row, then 52 is applied and 60 overwrites it.
    for (const auto& [sequence, moved] : balancings) {
        if (sequence <= after || !moved.contains(record)) continue;
        QJsonArray results = state.value(QStringLiteral("考生得分")).toArray();
        // Without a results row in the journalled state there is nothing for a balancing to move.
        if (results.isEmpty()) continue;
        QJsonObject row = results.first().toObject();
        const BalancedResults& set = moved[record];
        const QList<QPair<QString, QVariant>> columns = {
            {QStringLiteral("最后得分"), set.final}, {QStringLiteral("原始得分"), set.raw}, {QStringLiteral("总成绩"), set.total}};
        for (const auto& [column, value] : columns) {
            // A null result takes the column out. snapshotDifferences looks at the columns of both
            // sides, so a value still stored there is compared all the same.
            if (value.isValid() && !value.isNull())
                row.insert(column, QJsonValue::fromVariant(value));
            else
                row.remove(column);
        }
        // QJsonArray and QJsonObject hand out copies, so the changed row has to be put back into
        // the array and the array into the state.
        results.replace(0, row);
        state.insert(QStringLiteral("考生得分"), results);
    }
    return state;
}

}  // namespace

// Lists where two snapshots disagree, table by table, and returns an empty list when they match.
// Text that is empty or does not parse becomes an empty object, that is, a snapshot with no rows
// in any table.
QStringList snapshotDifferences(const QString& nowText, const QString& journalledText) {
    const QJsonObject now = QJsonDocument::fromJson(nowText.toUtf8()).object();
    const QJsonObject then = QJsonDocument::fromJson(journalledText.toUtf8()).object();
    QStringList out;
    for (const QString& table : {QStringLiteral("考官打分"), QStringLiteral("结构得分"), QStringLiteral("考生得分")}) {
        const QVector<QJsonObject> a = comparableRows(now, table), b = comparableRows(then, table);
        // With unequal counts the rows can no longer be paired by index, so one finding stands for
        // the whole table and its columns are not compared.
        if (a.size() != b.size()) {
            out << QStringLiteral("%1：现有%2行，修改记录为%3行").arg(table).arg(a.size()).arg(b.size());
            continue;
        }
        for (int i = 0; i < a.size(); ++i) {
            // The union of both sides' columns, so a column found only in the journalled row is
            // compared too.
            QStringList columns = a[i].keys();
            for (const QString& c : b[i].keys())
                if (!columns.contains(c)) columns << c;
            for (const QString& c : columns) {
                if (ignoredColumn(table, c) || sameSnapshotValue(a[i].value(c), b[i].value(c))) continue;
                // One arg call fills all five places in a single pass, so a "%1" inside a stored
                // text is not taken for a placeholder.
                out << QStringLiteral("%1%2.%3：现为%4，修改记录为%5")
                           .arg(table, rowLabel(table, b[i], i), c, shown(a[i].value(c)), shown(b[i].value(c)));
            }
        }
    }
    return out;
}

// The chain is walked once, in pieces of 500 rows, and serves both the link check and the anchors.
// Only the first break is recorded, since what follows it no longer has a sound row to be measured
// against; the later rows are still counted and their heads still collected.
JournalCheckResult checkJournal(Database& db, const QVector<JournalAnchor>& anchors, bool compareStoredResults) {
    JournalCheckResult result;
    const QByteArray& key = db.journalKey();
    // Empty when the site has no key. A keyed value names an id of 8 characters, so then every
    // keyed row counts as unverified.
    const QString ourKeyId = journalKeyId(key);
    QHash<qint64, JournalHead> heads;  // the rows the anchors name
    // Each named row starts with an empty digest; one that is still empty after the walk means the
    // row was not found.
    for (const JournalAnchor& a : anchors) heads.insert(a.head.sequence, {});

    QString previous = kJournalGenesis;
    qint64 from = 0;
    for (;;) {
        const QVector<JournalRow> rows = journalRows(db, from, 500);
        for (const JournalRow& r : rows) {
            ++result.rows;
            // Stands before the firstBroken test, so anchors beyond a break are still compared.
            if (heads.contains(r.sequence)) heads[r.sequence] = headOf(r.sequence, r.hash);
            if (result.firstBroken) continue;
            const bool keyed = isKeyedChainValue(r.hash);
            // Set once, at the first keyed row, and never cleared: from there on an unkeyed row is
            // a break.
            if (keyed && result.keyedFrom == 0) result.keyedFrom = r.sequence;
            QString reason;
            // The order of the tests decides the reason given: first the link, then a missing key,
            // then another key, and last the row's own content.
            if (r.previousHash != previous) {
                reason = QStringLiteral("它的上一散列与前一条修改记录不符（前面的记录被删除或改写）");
            } else if (!keyed && result.keyedFrom != 0) {
                reason = QStringLiteral("它在带密钥的修改记录之后却没有密钥（修改记录被不持有密钥的人改写）");
            } else if (keyed && keyIdOfChainValue(r.hash) != ourKeyId) {
                // Such a row cannot be recomputed here, so it is counted and not taken as a break.
                // Its value still becomes `previous`, so the next row's link to it is checked.
                ++result.unverifiedKeyedRows;
            } else if (chainValue(r, keyed ? key : QByteArray()) != r.hash) {
                // The row's own form decides how it is recomputed, so unkeyed rows from before the
                // first keyed one are checked with plain SHA-256.
                reason = QStringLiteral("它的内容与校验值不符（在Kelvor之外被改动）");
            }
            if (!reason.isEmpty()) {
                result.firstBroken = r.sequence;
                result.brokenReason = reason;
            }
            previous = r.hash;
        }
        // A short piece is the end. With exactly 1000 rows a third, empty piece is read, and
        // leaving here keeps rows.last() from being called on it.
        if (rows.size() < 500) break;
        from = rows.last().sequence + 1;
    }

    const qint64 last = db.scalar(QStringLiteral("select max(序号) from 修改记录")).toLongLong();
    for (const JournalAnchor& a : anchors) {
        // Sequence 0 is the head of an empty journal, which names no row to look for.
        if (a.head.sequence == 0) continue;
        const JournalHead found = heads.value(a.head.sequence);
        // Not found, for one of two reasons. With the last row at 800, an anchor at 950 means the
        // end was cut off, while one at 700 means a row is gone from the middle.
        if (found.digest.isEmpty())
            result.anchorFindings << (a.head.sequence > last
                                          ? QStringLiteral("%1上的记录头%2：修改记录被截短，现在只到第%3条。")
                                                .arg(a.where, a.head.text())
                                                .arg(last)
                                          : QStringLiteral("%1上的记录头%2：第%3条修改记录不见了。")
                                                .arg(a.where, a.head.text())
                                                .arg(a.head.sequence));
        else if (!(found == a.head))
            result.anchorFindings << QStringLiteral("%1上的记录头%2：第%3条修改记录已不是当时的那一条（修改记录被改写）。")
                                         .arg(a.where, a.head.text())
                                         .arg(a.head.sequence);
    }

    // Publications and the PINs behind them, against their journalled records.
    if (compareStoredResults) result.differences << publicationFindings(db);

    // Every stored result came from a journalled change: a result with no
    // row of the journal behind it was written outside Kelvor.
    if (compareStoredResults) {
        // The left join leaves j empty for a result whose candidate has no journal row, and the
        // where clause keeps just those. A null score counts as 0, so a results row with neither
        // score filled in is not reported.
        Statement planted = db.prepare(QStringLiteral(
            "select k.考试科目, k.序号, k.姓名, s.最后得分, s.总成绩 from 考生得分 s join 评委考生 k "
            "on k.面试代号=s.面试代号 and k.自动编号=s.考生序号 "
            "left join (select distinct 面试代号, 考生序号 from 修改记录) j on j.面试代号=s.面试代号 and j.考生序号=s.考生序号 "
            "where j.考生序号 is null and (coalesce(s.最后得分, 0)<>0 or coalesce(s.结构得分, 0)<>0) "
            "order by k.考试科目, k.序号"));
        while (planted.next())
            result.differences << QStringLiteral("%1 %2号%3：有成绩（面试得分%4、总成绩%5），却没有产生它的修改记录")
                                      .arg(planted.text(0))
                                      .arg(planted.integer(1))
                                      .arg(planted.text(2).isEmpty() ? QString() : QStringLiteral(" ") + planted.text(2),
                                           markText(planted.value(3)), markText(planted.value(4)));
    }

    // Each candidate's stored marks and results against its last row.
    QHash<QString, QVector<JournalRow>> byInterview;
    // Left empty when stored results are not to be compared, so the loop below does nothing and
    // candidatesCompared stays 0.
    if (compareStoredResults)
        for (const JournalRow& r : lastRowOfEachCandidate(db)) byInterview[r.interviewCode].push_back(r);
    for (auto it = byInterview.cbegin(); it != byInterview.cend(); ++it) {
        // Grouped by interview so that candidateSnapshots reads the tables once for all its
        // candidates.
        QSet<QString> records;
        for (const JournalRow& r : it.value()) records.insert(r.recordNumber);
        const QHash<QString, QString> now = candidateSnapshots(db, it.key(), records);
        QVector<QPair<qint64, QHash<QString, BalancedResults>>> balancings;
        // Asks from 0 because each candidate has its own starting point; withLaterBalancings
        // leaves out those not after the candidate's last row. Each row is parsed once here and
        // not again for each candidate.
        for (const JournalRow& b : balancingRowsAfter(db, it.key(), 0))
            balancings.push_back({b.sequence, balancedResultsIn(b.after)});
        for (const JournalRow& r : it.value()) {
            ++result.candidatesCompared;
            const QJsonObject journalled = withLaterBalancings(journalledAfter(r), r.recordNumber, r.sequence, balancings);
            // A candidate with no snapshot in `now` compares as an empty one, so rows that the
            // journal holds for it come out as differences in row count.
            const QStringList diffs = snapshotDifferences(now.value(r.recordNumber), snapshotText(journalled));
            for (const QString& d : diffs)
                result.differences << QStringLiteral("%1 %2号%3：%4")
                                          .arg(r.subject)
                                          .arg(r.number)
                                          .arg(r.name.isEmpty() ? QString() : QStringLiteral(" ") + r.name, d);
        }
    }
    return result;
}

// Reads the whole journal even when an early row is broken, as checkJournal does not stop there.
std::optional<qint64> firstBrokenJournalRow(Database& db) { return checkJournal(db).firstBroken; }

QString JournalCheckResult::report() const {
    QString text = QStringLiteral("核对了%1条修改记录的链").arg(rows);
    if (keyedFrom > 0) text += QStringLiteral("（自第%1条起带密钥）").arg(keyedFrom);
    text += QStringLiteral("，以及%1位考生现存的评分和成绩与各自最后一条修改记录（不含排名）").arg(candidatesCompared);
    if (clean()) return text + QStringLiteral("。\n修改记录完整，现存成绩与修改记录一致，没有发现在Kelvor之外的改动。");
    text += QStringLiteral("。");
    if (firstBroken)
        text += QStringLiteral("\n第%1条修改记录不对：%2。").arg(*firstBroken).arg(brokenReason);
    if (unverifiedKeyedRows > 0)
        text += QStringLiteral("\n有%1条修改记录用另一把密钥写成，不是本考点的修改记录密钥：修改记录被不持有本考点密钥的人改写过。")
                    .arg(unverifiedKeyedRows);
    for (const QString& f : anchorFindings) text += QStringLiteral("\n") + f;
    if (!differences.isEmpty()) {
        text += QStringLiteral("\n以下现存数据与修改记录不符（在Kelvor之外被改动）：");
        // Lists at most 30 differences: with 45 found, 30 are written out and a closing line gives
        // the total of 45.
        const int shownCount = std::min<int>(int(differences.size()), 30);
        for (int i = 0; i < shownCount; ++i) text += QStringLiteral("\n  ") + differences[i];
        if (differences.size() > shownCount) text += QStringLiteral("\n  ……共%1处").arg(differences.size());
    }
    return text;
}

}  // namespace kelvor
