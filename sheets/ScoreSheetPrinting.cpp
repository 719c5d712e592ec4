/*
 * Wraps a laid-out score sheet in a print job with the page, margins and document name that suit
 * its mode.
 */
#include "sheets/ScoreSheetPrinting.h"

namespace kelvor {

SheetPrintJob scoreSheetJob(const ScoreSheetInput& input, PrintMode mode, int item, const QString& itemName) {
    SheetPrintJob job;
    job.sheet = scoreSheet(input, mode, item, itemName);
    const bool detail = mode == PrintMode::FullDetail;
    job.orientation = detail ? QPageLayout::Portrait : QPageLayout::Landscape;
    // QMarginsF takes left, top, right, bottom; scoreSheet's height limit already allows for the
    // top one.
    job.margins = detail ? QMarginsF(2, 1, 0, 0) : QMarginsF(5, 5, 0, 0);
    // The three sheets of a candidate are offered under names of their own.
    const QString kind = mode == PrintMode::TotalMarks   ? QStringLiteral("总分统分表")
                         : mode == PrintMode::SingleItem ? itemName + QStringLiteral("统分表")
                                                         : QStringLiteral("全部评分");
    // All four parts are filled in one call, so a percent sign in a name stays text.
    job.documentName =
        QStringLiteral("%1-%2-%3号-%4").arg(input.interviewName, input.subject, input.candidateNumber, kind);
    return job;
}

}  // namespace kelvor
