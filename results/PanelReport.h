#pragma once

#include "scoring/JudgeConsistency.h"
#include "scoring/PanelReliability.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

class Database;

// "评委评分分析" of one interview: for the judges' totals and for each
// structure item, every candidate's marks by judge (judge-number order),
// and each judge's figures against the panel.
struct PanelReport {
    QStringList judges;  // "评委3 王明" (the name when there is one)
    QVector<int> judgeNumbers;
    struct Part {
        QString title;  // "面试总分", or the item's display name
        QVector<QVector<JudgeMark>> marks;       // per candidate, per judge
        QVector<JudgeFigures> figures;           // per judge
        QVector<QVector<double>> differences;    // per judge: mark − panel mark, per candidate marked
        // The panel's reliability over the candidates every judge marked
        // (nothing with fewer than three such candidates).
        std::optional<PanelReliability> reliability;
    };
    QVector<Part> parts;  // the totals first, then the items in order
};

// The candidates of `subject` (all subjects when empty) that have marks;
// with `room`, only that room's. Each room's seats are its own people: when
// examiners were drawn into the room, 评委k is named by the examiner at seat
// k there ("评委3 王明（主考官）"), never by another room's.
PanelReport loadPanelReport(Database& db, const QString& interviewCode, const QString& subject,
                            const QString& room = QString());

// The rooms of the interview's candidates, "第2考场" before "第10考场".
QStringList candidateRooms(Database& db, const QString& interviewCode);

// The part's reliability in one line: ICC(2,1) and ICC(2,k) with their 95%
// intervals and band, Kendall's W with its chi-square test, and a warning
// when the interval of ICC(2,1) reaches below 0.5. Empty without figures.
QString reliabilityText(const PanelReport::Part& part);

}  // namespace kelvor
