#pragma once

#include "store/DbError.h"
#include "scoring/Journal.h"
#include "scoring/Publication.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

namespace kelvor {

class Database;

// One candidate's marks as typed (or received) and the interview's weights.
struct TallyRequest {
    QString interviewCode;
    QString recordNumber;
    // One row per judge row of the candidate, ascending 评委序号: [0] is the
    // typed total, [1..M] the marks for structure items 1..M. Missing rows or
    // cells read as empty.
    QVector<QStringList> marks;
    QVector<int> itemWeights;  // 占分比 of the items in 序号 order (M entries)
    int interviewPercent = 0;  // 面试名称.占分比
    int writtenPercent = 0;    // 面试名称.笔试比
    // Kelvor's grid save writes the written mark from its box; every other
    // save keeps the stored 笔试得分.
    std::optional<QString> writtenMark;
    // A batch of saves ranks each subject once, after its last save: the
    // ranks are a function of the stored results, so they come out the same.
    bool deferRanking = false;
    // With a change source the save is journalled (before and after) in its
    // own transaction; a save that changes nothing writes nothing at all.
    std::optional<ChangeSource> change{};
    // The candidate's newest journal row when its marks were opened (0:
    // none). When given, a save finds that another program (a second room
    // on a shared database) changed the candidate since, and is refused with
    // what that change stored, instead of overwriting it unseen.
    std::optional<qint64> seenChange{};
    // A change to a published subject's results goes through only with the
    // chief examiner's and the supervisor's consent, named in its journal row.
    std::optional<PublishedChangeConsent> publishedChange{};
    // The room that saves, on a shared server: it becomes the candidate's
    // room (评委考生.考场) when the roster names none.
    QString room{};
};

// The candidate was changed elsewhere since its marks were opened: the
// message names when, by whom and the judges' totals that change stored.
class SaveConflict : public DbError {
public:
    SaveConflict(QString message, qint64 change) : DbError(std::move(message), Kind::Refused), change_(change) {}
    qint64 change() const { return change_; }  // the newest journal row now

private:
    qint64 change_;
};

struct TallyOutcome {
    // Matrix cells (x = column, y = row, as in `marks`) that did not read as a
    // number and counted as 0: the grid shows "0" there.
    QVector<QPoint> zeroedCells;
    QVariant finalMark;       // 考生得分.最后得分 as stored (balanced across rooms where the subject is)
    QVariant rawFinalMark;    // the judges' marks' result before any balancing
    QVariant structureMark;   // 考生得分.结构得分 as stored
    QVector<QVariant> itemFinals;  // 结构得分.最后得分 per item (null when empty)
    bool changed = true;  // false: the marks and results were already so
    // With `deferRanking`: the subject the caller still ranks (empty when
    // the candidate has none).
    QString unrankedSubject;
};

// Trimmed mean of n values with sum S, highest H and lowest L: one highest
// and one lowest are dropped from three values on.
double trimmedMean(double sum, double highest, double lowest, int n);

// Ten-point (10) or hundred-point (1) reading of a candidate's structure
// marks: one mark above 10 anywhere switches the whole candidate to 1.
int markScaleFactor(const QVector<QStringList>& marks, int itemCount);

// Gives the candidate a 考官打分 row for every judge of the interview that has
// none yet, in judge-number order, inside the caller's transaction.
void createMissingJudgeRows(Database& db, const QString& interviewCode, const QString& recordNumber);

// Stores a candidate's judge totals, item tallies, results and the four
// rankings of the subject in one transaction. Throws DbError on any failure,
// after rolling everything back; a SaveConflict (Refused) when the candidate
// changed since `seenChange`.
TallyOutcome tallyCandidate(Database& db, const TallyRequest& request);

// What a save would store, computed in a transaction that is rolled back.
TallyOutcome tallyPreview(Database& db, const TallyRequest& request);

// The same inside a transaction the caller owns.
TallyOutcome tallyWithinTransaction(Database& db, const TallyRequest& request);

// The heading and score the score display shows after a save: the subject
// and the final mark, or with an item chosen (0-based) the subject with the
// item's name in full-width brackets and that item's final mark.
struct DisplayLine {
    QString heading;
    QString score;
};
DisplayLine displayLineFor(const QString& subject, const TallyOutcome& outcome, int chosenItem = -1,
                           const QString& itemName = QString());

}  // namespace kelvor
