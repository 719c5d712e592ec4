#pragma once

#include <QString>
#include <QVector>
#include <optional>

namespace kelvor {

// How consistently a panel marks, from the candidates every judge marked
// (rows: candidates, columns: judges).
//
// The intraclass correlation for a two-way random model with absolute
// agreement (Shrout and Fleiss's ICC(2,1) for one judge, ICC(2,k) for the
// panel's mean), each with its 95% interval as Shrout and Fleiss give it;
// and Kendall's coefficient of concordance W (ties ranked by their mean,
// with the tie correction) with its chi-square test on n − 1 degrees of
// freedom. The F and chi-square distributions are Boost.Math's.
struct IccEstimate {
    double value = 0;
    double lower = 0;
    double upper = 0;
};

struct PanelReliability {
    int candidates = 0;
    int judges = 0;
    IccEstimate single;   // ICC(2,1)
    IccEstimate average;  // ICC(2,k)
    double kendallW = 0;
    double chiSquare = 0;
    int degreesOfFreedom = 0;
    double pValue = 1;
    // With no spread at all (every judge gave every candidate the same mark)
    // the ICC is 0/0, and Kendall's W is when every judge gave all the
    // candidates one mark each: such a figure is said in words, never shown.
    bool iccDefined = true;
    bool kendallDefined = true;

    // The scorer is told of a doubtful panel from kNoticeCandidates
    // candidates marked by every judge on, when ICC(2,1) is below
    // kNoticeIcc. Over 1,000 simulated seven-judge panels (tst_panel_reliability
    // recomputes it) it points out 3.4 % of good panels (true ICC 0.8) by the
    // thirtieth candidate and 92.9 % of poor ones (true ICC 0.3) by the tenth;
    // the interval's lower bound alone fired on three good panels in four.
    static constexpr int kNoticeCandidates = 8;
    static constexpr double kNoticeIcc = 0.45;
    bool flagged() const { return iccDefined && candidates >= kNoticeCandidates && single.value < kNoticeIcc; }
};

// The usual reading of an ICC: "差" below 0.5, "中等" to 0.75, "良好" to
// 0.9, "优秀" above.
QString iccBand(double icc);

// Nothing with fewer than 3 candidates or 2 judges.
std::optional<PanelReliability> panelReliability(const QVector<QVector<double>>& marks);

class Database;
// The reliability of a subject's panel over the judges' totals of the
// candidates every judge marked (nothing while fewer than three are). With
// `room`, only that room's candidates (an empty room: those without one):
// each room has its own people in the judges' seats.
std::optional<PanelReliability> subjectReliability(Database& db, const QString& interviewCode, const QString& subject,
                                                   const std::optional<QString>& room = std::nullopt);
// The rooms (考场) of a subject's candidates, an empty text for those without one.
QStringList subjectRooms(Database& db, const QString& interviewCode, const QString& subject);

}  // namespace kelvor
