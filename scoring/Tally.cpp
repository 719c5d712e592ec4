#include "scoring/Tally.h"

#include "store/Database.h"
#include "scoring/CandidateState.h"
#include "scoring/JournalSnapshot.h"
#include "scoring/Marks.h"
#include "scoring/Publication.h"
#include "scoring/Ranking.h"
#include "scoring/SecondAveraging.h"
#include "store/Schema.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace kelvor {

namespace {

QString cellOf(const QVector<QStringList>& marks, int row, int column) {
    if (row < 0 || row >= marks.size() || column < 0 || column >= marks[row].size()) return QString();
    return marks[row][column];
}

// Reads one matrix cell, noting the cells that did not convert.
class MatrixReader {
public:
    explicit MatrixReader(const QVector<QStringList>& marks) : marks_(marks) {}
    double read(int row, int column) {
        bool ok = false;
        const double v = readMark(cellOf(marks_, row, column), &ok);
        if (!ok && row < marks_.size() && !zeroed_.contains(QPoint(column, row)))
            zeroed_.push_back(QPoint(column, row));
        return v;
    }
    QVector<QPoint> zeroed() const { return zeroed_; }

private:
    const QVector<QStringList>& marks_;
    QVector<QPoint> zeroed_;
};

struct JudgeRow {
    qint64 id;
};

QVector<JudgeRow> judgeRowsOf(Database& db, const QString& code, const QString& record) {
    Statement st = db.prepare(QStringLiteral(
        "select 自动编号 from 考官打分 where 面试代号=? and 考生序号=? order by 评委序号, 自动编号"));
    st.bind({code, record});
    QVector<JudgeRow> rows;
    while (st.next()) rows.push_back({st.integer(0)});
    return rows;
}

QVariant nullable(double value, bool present) { return present ? QVariant(value) : QVariant(); }

}  // namespace

double trimmedMean(double sum, double highest, double lowest, int n) {
    if (n <= 0) return 0.0;
    if (n <= 2) return sum / n;
    return (sum - highest - lowest) / (n - 2);
}

int markScaleFactor(const QVector<QStringList>& marks, int itemCount) {
    if (itemCount <= 0) return 1;
    for (int row = 0; row < marks.size(); ++row)
        for (int k = 1; k <= itemCount; ++k) {
            bool ok = false;
            const double v = readMark(cellOf(marks, row, k), &ok);
            if (ok && v > 10.0) return 1;
        }
    return 10;
}

void createMissingJudgeRows(Database& db, const QString& code, const QString& record) {
    db.exec(QStringLiteral(
                "insert into 考官打分 (面试代号, 考生序号, 评委序号) "
                "select ?, ?, 序号 from 评委考生 where 面试代号=? and 类别='评委' and 序号 not in "
                "(select 评委序号 from 考官打分 where 面试代号=? and 考生序号=?) order by 序号"),
            {code, record, code, code, record});
}

namespace {

// An interview larger than the tables hold is refused before anything is written.
void refuseOversizedInterview(int itemCount, int judgeCount) {
    if (itemCount > kStructureMarkColumns)
        throw DbError(QStringLiteral("该面试有%1个结构要素，最多只能有%2个，不能保存。")
                          .arg(itemCount)
                          .arg(kStructureMarkColumns),
                      DbError::Kind::Refused);
    if (itemCount > 0 && judgeCount > kJudgeMarkColumns)
        throw DbError(QStringLiteral("该考生有%1位评委，结构化面试最多只能有%2位评委，不能保存。")
                          .arg(judgeCount)
                          .arg(kJudgeMarkColumns),
                      DbError::Kind::Refused);
}

// A save on a shared server names the saving room on a candidate whose roster names none.
void nameTheSavingRoom(Database& db, const TallyRequest& rq) {
    if (rq.room.isEmpty()) return;
    db.exec(QStringLiteral("update 评委考生 set 考场=? where 面试代号=? and 自动编号=? and 类别='考生' and "
                           "coalesce(考场, '')=''"),
            {rq.room, rq.interviewCode, rq.recordNumber});
}

// Each judge's total, with the raw structure marks as entered.
void writeJudgeTotals(Database& db, const TallyRequest& rq, const QVector<JudgeRow>& judges, MatrixReader& reader,
                      int factor) {
    const int itemCount = int(rq.itemWeights.size());
    QString sql = QStringLiteral("update 考官打分 set 面试总分=?");
    for (int k = 1; k <= itemCount; ++k) sql += QStringLiteral(", %1=?").arg(structureMarkColumn(k));
    sql += QStringLiteral(" where 自动编号=?");
    Statement update = db.prepare(sql);
    for (int j = 0; j < judges.size(); ++j) {
        double weighted = 0.0;
        QVector<double> raw(itemCount);
        for (int k = 0; k < itemCount; ++k) {
            raw[k] = reader.read(j, k + 1);
            weighted += rq.itemWeights[k] * raw[k] / 100.0;
        }
        const double total = weighted > 0.0 ? weighted * factor : reader.read(j, 0);
        update.bindAt(1, roundMark(total));
        for (int k = 0; k < itemCount; ++k) update.bindAt(k + 2, roundMark(raw[k]));
        update.bindAt(itemCount + 2, judges[j].id);
        update.run();
    }
}

// The item tallies, rebuilt as a block in item order; the structure total.
double rebuildItemTallies(Database& db, const TallyRequest& rq, int judgeCount, MatrixReader& reader, int factor,
                          TallyOutcome* out) {
    const int itemCount = int(rq.itemWeights.size());
    db.exec(QStringLiteral("delete from 结构得分 where 面试代号=? and 考生序号=?"), {rq.interviewCode, rq.recordNumber});
    double structureTotal = 0.0;
    if (itemCount == 0) return structureTotal;
    QString sql = QStringLiteral("insert into 结构得分 (面试代号, 考生序号, 最后得分, 最高分, 最低分");
    for (int j = 1; j <= judgeCount; ++j) sql += QStringLiteral(", ") + judgeMarkColumn(j);
    sql += QStringLiteral(") values (?, ?, ?, ?, ?") + QStringLiteral(", ?").repeated(judgeCount) + QStringLiteral(")");
    Statement insert = db.prepare(sql);
    for (int k = 0; k < itemCount; ++k) {
        double sum = 0.0, high = 0.0, low = 0.0;
        int n = 0;
        insert.bindAt(1, rq.interviewCode);
        insert.bindAt(2, rq.recordNumber);
        for (int j = 0; j < judgeCount; ++j) {
            const double v = rq.itemWeights[k] * reader.read(j, k + 1) * factor / 100.0;
            if (v > 0.0) {
                const double stored = roundMark(v);
                insert.bindAt(6 + j, stored);
                sum += stored;
                high = n == 0 ? stored : std::max(high, stored);
                low = n == 0 ? stored : std::min(low, stored);
                ++n;
            } else {
                insert.bindAt(6 + j, QVariant());
            }
        }
        const bool marked = sum > 0.0;
        const double itemFinal = marked ? roundMark(trimmedMean(sum, high, low, n)) : 0.0;
        insert.bindAt(3, nullable(itemFinal, marked));
        insert.bindAt(4, nullable(high, marked));
        insert.bindAt(5, nullable(low, marked));
        insert.run();
        out->itemFinals.push_back(nullable(itemFinal, marked));
        structureTotal += itemFinal;
    }
    return structureTotal;
}

// Count, sum, highest and lowest of the judges' totals above 0.
struct PanelTotals {
    double sum = 0.0, high = 0.0, low = 0.0;
    int counted = 0;
};
PanelTotals panelTotalsOf(Database& db, const QString& code, const QString& record) {
    PanelTotals totals;
    Statement st = db.prepare(QStringLiteral(
        "select sum(面试总分), max(面试总分), min(面试总分), count(*) from 考官打分 "
        "where 面试代号=? and 考生序号=? and 面试总分>0"));
    st.bind({code, record});
    if (st.next()) totals = {st.real(0), st.real(1), st.real(2), int(st.integer(3))};
    return totals;
}

// The candidate's results row, made when it has none.
qint64 resultsRowOf(Database& db, const QString& code, const QString& record) {
    const QVariant row =
        db.scalar(QStringLiteral("select 编号 from 考生得分 where 面试代号=? and 考生序号=? order by 编号 limit 1"),
                  {code, record});
    if (row.isValid()) return row.toLongLong();
    db.exec(QStringLiteral("insert into 考生得分 (面试代号, 考生序号) values (?, ?)"), {code, record});
    return db.lastInsertRowId();
}

// The written mark the save brings (stored), or the one stored.
double writtenMarkFor(Database& db, const TallyRequest& rq, qint64 rowId) {
    if (!rq.writtenMark) return db.scalar(QStringLiteral("select 笔试得分 from 考生得分 where 编号=?"), {rowId}).toDouble();
    const double written = roundMark(readMark(*rq.writtenMark));
    db.exec(QStringLiteral("update 考生得分 set 笔试得分=? where 编号=?"), {written, rowId});
    return written;
}

// The results row in one update (an unmarked candidate's totals are 0 and
// its ranks of them 0): the four values the subject is ranked by.
RankedValues writeResults(Database& db, const TallyRequest& rq, qint64 rowId, const PanelTotals& panel,
                          double structureTotal, double written, TallyOutcome* out) {
    const double finalMark = panel.counted > 0 ? roundMark(trimmedMean(panel.sum, panel.high, panel.low, panel.counted)) : 0.0;
    const double total =
        panel.sum == 0.0 ? 0.0 : roundMark((finalMark * rq.interviewPercent + written * rq.writtenPercent) / 100.0);
    const double structureTotalWithWritten =
        structureTotal == 0.0
            ? 0.0
            : roundMark((structureTotal * rq.interviewPercent + written * rq.writtenPercent) / 100.0);
    // The raw result is the tally's own; a balanced subject is balanced
    // again from it afterwards.
    QString results = QStringLiteral(
        "update 考生得分 set 最后得分=?, 最高分=?, 最低分=?, 结构得分=?, 总成绩=?, 结构总成绩=?, 原始得分=null");
    if (panel.sum == 0.0) results += QStringLiteral(", 排名=0, 总排名=0");
    if (structureTotal == 0.0) results += QStringLiteral(", 结构排名=0, 结构总排名=0");
    db.exec(results + QStringLiteral(" where 编号=?"),
            {finalMark, panel.high, panel.low, structureTotal, total, structureTotalWithWritten, rowId});
    out->finalMark = finalMark;
    out->rawFinalMark = finalMark;
    out->structureMark = structureTotal;
    return {finalMark, total, structureTotal, structureTotalWithWritten};
}

// The four rankings of the candidate's subject: only the rows between the
// old and the new values move; a balanced subject is balanced (and ranked) whole.
void rankOrBalanceSubject(Database& db, const TallyRequest& rq, qint64 rowId, const RankedValues& before,
                          const RankedValues& after, TallyOutcome* out) {
    Statement subject = db.prepare(QStringLiteral("select 排名科目 from 考生得分 where 编号=?"));
    subject.bind({rowId});
    if (!subject.next() || subject.isNull(0)) return;
    const QString subjectName = subject.text(0);
    if (rq.deferRanking) {
        out->unrankedSubject = subjectName;
        return;
    }
    if (balancingApplies(db, rq.interviewCode, subjectName)) {
        // Every room's results move with a balanced subject's averages.
        const ChangeSource source = rq.change.value_or(
            ChangeSource{QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                         QStringLiteral("本机"), QStringLiteral("保存")});
        if (balanceIfDue(db, source, rq.interviewCode, subjectName, rq.recordNumber,
                         rq.publishedChange ? &*rq.publishedChange : nullptr)) {
            out->finalMark = db.scalar(QStringLiteral("select 最后得分 from 考生得分 where 编号=?"), {rowId});
            return;
        }
    }
    moveRanks(db, rq.interviewCode, subjectName, rowId, before, after);
}

// A journalled save writes its row (a save that changed nothing, none); an
// unjournalled one still obeys a published subject's lock.
void journalTheChange(Database& db, const TallyRequest& rq, const CandidateState& before, TallyOutcome* out) {
    if (!rq.change) {
        requireResultsOpen(db, rq.interviewCode, rq.recordNumber, rq.publishedChange);
        return;
    }
    const CandidateState after = readCandidateState(db, rq.interviewCode, rq.recordNumber);
    out->changed = !after.sameAs(before);
    if (out->changed)
        journalChange(db, *rq.change, rq.interviewCode, rq.recordNumber, &before, &after,
                      rq.publishedChange ? &*rq.publishedChange : nullptr);
}

}  // namespace

TallyOutcome tallyWithinTransaction(Database& db, const TallyRequest& rq) {
    const QVector<JudgeRow> judges = judgeRowsOf(db, rq.interviewCode, rq.recordNumber);
    refuseOversizedInterview(int(rq.itemWeights.size()), int(judges.size()));
    const CandidateState before = rq.change ? readCandidateState(db, rq.interviewCode, rq.recordNumber) : CandidateState();
    nameTheSavingRoom(db, rq);

    MatrixReader reader(rq.marks);
    const int factor = markScaleFactor(rq.marks, int(rq.itemWeights.size()));
    TallyOutcome out;
    writeJudgeTotals(db, rq, judges, reader, factor);
    const double structureTotal = roundMark(rebuildItemTallies(db, rq, int(judges.size()), reader, factor, &out));

    const PanelTotals panel = panelTotalsOf(db, rq.interviewCode, rq.recordNumber);
    const qint64 rowId = resultsRowOf(db, rq.interviewCode, rq.recordNumber);
    const double written = writtenMarkFor(db, rq, rowId);
    const RankedValues rankedBefore = rankedValuesOf(db, rowId);
    const RankedValues rankedAfter = writeResults(db, rq, rowId, panel, structureTotal, written, &out);
    rankOrBalanceSubject(db, rq, rowId, rankedBefore, rankedAfter, &out);

    out.zeroedCells = reader.zeroed();
    journalTheChange(db, rq, before, &out);
    return out;
}

namespace {

// "评委1 85，评委2 80" from a journal snapshot's judge rows.
QString judgeTotalsIn(const QJsonObject& snapshot) {
    const QJsonArray rows = snapshot.value(QStringLiteral("考官打分")).toArray();
    QStringList parts;
    for (const QJsonValue& row : rows) {
        const QJsonObject judge = row.toObject();
        const QJsonValue total = judge.value(QStringLiteral("面试总分"));
        parts << QStringLiteral("评委%1 %2").arg(judge.value(QStringLiteral("评委序号")).toInteger())
                     .arg(total.isDouble() ? markText(total.toDouble()) : QStringLiteral("（空）"));
    }
    return parts.isEmpty() ? QStringLiteral("没有评委总分") : parts.join(QStringLiteral("，"));
}

void refuseUnseenChange(Database& db, const TallyRequest& request) {
    const std::optional<JournalRow> last = lastChangeOf(db, request.interviewCode, request.recordNumber);
    if (!last || last->sequence == *request.seenChange) return;
    throw SaveConflict(QStringLiteral("该考生的成绩在打开之后已被修改：%1　%2（%3），各评委总分：%4。\n"
                                      "本次输入没有保存，仍留在表格中；请核对后再保存。")
                           .arg(last->change.time, last->change.source, last->change.operation, judgeTotalsIn(journalledAfter(*last))),
                       last->sequence);
}

}  // namespace

TallyOutcome tallyCandidate(Database& db, const TallyRequest& request) {
    Transaction tx(db);
    if (request.seenChange) refuseUnseenChange(db, request);
    TallyOutcome out = tallyWithinTransaction(db, request);
    if (out.changed) tx.commit();  // else rolled back: the file stays as it was, byte for byte
    return out;
}

TallyOutcome tallyPreview(Database& db, const TallyRequest& request) {
    Transaction tx(db);
    return tallyWithinTransaction(db, request);
}

DisplayLine displayLineFor(const QString& subject, const TallyOutcome& outcome, int chosenItem,
                           const QString& itemName) {
    auto orZero = [](const QString& text) { return text.isEmpty() ? QStringLiteral("0") : text; };
    if (chosenItem >= 0) {
        const QVariant item =
            chosenItem < outcome.itemFinals.size() ? outcome.itemFinals[chosenItem] : QVariant();
        return {subject + QStringLiteral("（") + itemName + QStringLiteral("）"), orZero(markText(item))};
    }
    return {subject, orZero(markText(outcome.finalMark))};
}

}  // namespace kelvor
