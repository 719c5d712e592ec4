/*
 * Turns one candidate's score sheet into a print job, with the page orientation and margins chosen
 * by the print mode.
 */
#include "kelvor/exchange/ScoreSheetPrinting.h"

namespace kelvor {

SheetPrintJob scoreSheetJob(const ScoreSheetInput& input, PrintMode mode, int item, const QString& itemName) {
    SheetPrintJob job;
    job.sheet = scoreSheet(input, mode, item, itemName);
    const bool detail = mode == PrintMode::FullDetail;
    job.orientation = detail ? QPageLayout::Portrait : QPageLayout::Landscape;
    job.margins = detail ? QMarginsF(2, 1, 0, 0) : QMarginsF(5, 5, 0, 0);
    // The three texts are filled in by one call, so a "%2" inside a name is not replaced again.
    job.documentName = QStringLiteral("%1-%2-%3号").arg(input.interviewName, input.subject, input.candidateNumber);
    return job;
}

}  // namespace kelvor
