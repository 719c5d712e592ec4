/*
 * Puts doubts about typed marks to the user and turns the answers into go or stop.
 * marksMayBeSaved() goes from the outright refusal to the mildest question and ends at the first
 * no, so a later question appears only once the earlier ones are settled. The marks themselves are
 * not altered here; acting on the answer is left to the caller.
 */
#include "entry/MarkQuestions.h"

#include "scoring/JudgeConsistency.h"
#include "scoring/Marks.h"
#include "ui/Prompt.h"

#include <QPoint>
#include <cmath>

namespace kelvor {

namespace {

// "评委3 综合分析(25%)：855" for each cell, one per line.
QString cellList(const QVector<QPoint>& cells, const QVector<QStringList>& marks, const MarksSheet& sheet) {
    // A point's x is the matrix column and y the judge row. The headings begin with the
    // judge-number column, hence the +1: x = 0 names the total, headings[1]. Each text is cut to
    // 20 characters to keep the prompt readable.
    QStringList lines;
    for (const QPoint& cell : cells)
        lines << QStringLiteral("评委%1 %2：%3")
                     .arg(sheet.judgeNumbers.value(cell.y()))
                     .arg(sheet.headings.value(cell.x() + 1))
                     .arg(marks[cell.y()][cell.x()].trimmed().left(20));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

bool marksMayBeSaved(QWidget* parent, const QVector<QStringList>& marks, const MarksSheet& sheet,
                     double outlierThreshold) {
    const MarkCheck check = checkMarks(marks, int(sheet.itemNames.size()));
    if (!check.outOfRange.isEmpty()) {
        Prompt::warning(parent, QStringLiteral("以下分数不在0到100之间，请改正后再保存：\n") +
                                    cellList(check.outOfRange, marks, sheet));
        return false;
    }
    if (!check.notNumbers.isEmpty() &&
        !Prompt::question(parent, QStringLiteral("以下内容不是数字：\n") + cellList(check.notNumbers, marks, sheet) +
                                      QStringLiteral("\n是否按0分（该评委不计分）保存？选“否”返回修改。")))
        return false;
    if (!check.smallerScale.isEmpty() &&
        !Prompt::question(parent, QStringLiteral("该考生的要素分有的超过10分（百分制），以下分数却在10分以内：\n") +
                                      cellList(check.smallerScale, marks, sheet) +
                                      QStringLiteral("\n是否全部按百分制统分？选“否”返回修改。")))
        return false;
    // "评委3的分数与其他评委平均分相差12.5分", one question for all of them.
    QStringList far;
    for (const OutlyingCell& cell : outlyingCells(marks, sheet.itemWeights, outlierThreshold)) {
        const QString what = cell.column == 0 ? QStringLiteral("分数") : sheet.headings.value(cell.column + 1);
        far << QStringLiteral("评委%1的%2与其他评委平均分相差%3分")
                   .arg(sheet.judgeNumbers.value(cell.row))
                   .arg(what, distanceText(cell.distance));
    }
    if (!far.isEmpty() && !Prompt::question(parent, far.join(QStringLiteral("；\n")) + QStringLiteral("，是否保存？")))
        return false;
    return true;
}

bool overwriteMayGoAhead(QWidget* parent, const QString& storedFinal, const QString& newFinal) {
    // An empty or "0" stored result counts as no result yet, so it is replaced without asking. The
    // comparison is of text, not of numbers.
    if (storedFinal.isEmpty() || storedFinal == QStringLiteral("0") || storedFinal == newFinal) return true;
    return Prompt::question(parent, QStringLiteral("该考生已经保存的面试得分为%1，本次保存后将为%2。是否覆盖原来的成绩？"
                                                   "（原来的成绩记入修改记录，可以撤消。）")
                                        .arg(storedFinal, newFinal));
}

bool marksDiffer(const QVector<QStringList>& marks, const MarksSheet& sheet) {
    for (int r = 0; r < marks.size(); ++r)
        for (int c = 0; c < marks[r].size(); ++c)
            if (marks[r][c].trimmed() != sheet.rows.value(r).value(c).trimmed()) return true;
    return false;
}

bool wantsUnsavedMarksSaved(QWidget* parent, const QString& number) {
    return Prompt::question(parent, QStringLiteral("考生%1的分数已经修改，尚未保存。是否保存？").arg(number));
}

}  // namespace kelvor
