/*
 * Turns seat changes on the desk into colours, tooltips and filled rows of the grid, using sheet_
 * to map a seat number to its row. filled_ records the marks last written for a seat, so a
 * repeated signal does not overwrite what the scorer typed since. candidateOpened must come first:
 * until a sheet is held, seatChanged finds no row and returns. markSources later compares filled_
 * with the grid's present content to decide which rows still count as the tablet's.
 */
#include "entry/TabletGridLink.h"

#include "entry/MarksGrid.h"
#include "scoring/Marks.h"
#include "tablet/TabletPanel.h"

#include <QColor>

namespace kelvor {

namespace {

const QColor kEnteredColour(0xFF, 0xE0, 0x8A);
const QColor kSealedColour(0x8F, 0xD1, 0x9E);
const QColor kReopenAskedColour(0xF4, 0x9A, 0x9A);

// Both sides of a comparison go through the same reading and formatting, so marks are compared as
// values, not as typed text; a cell of spaces becomes an empty string and equals a missing one.
QStringList normalised(const QStringList& marks) {
    QStringList out;
    for (const QString& m : marks) out << (m.trimmed().isEmpty() ? QString() : markText(readMark(m)));
    return out;
}

}  // namespace

TabletGridLink::TabletGridLink(TabletPanel& panel, MarksGrid& grid, QObject* parent)
    : QObject(parent), panel_(panel), grid_(grid) {
    connect(&panel_.desk(), &TabletDesk::seatChanged, this, &TabletGridLink::seatChanged);
}

void TabletGridLink::candidateOpened(const MarksSheet& sheet, const QString& subject, const QString& number,
                                     const QString& closedReason) {
    sheet_ = sheet;
    filled_.clear();
    panel_.setSeats(sheet.judgeNumbers);
    TabletCandidate candidate;
    candidate.key = randomHex(8);
    candidate.subject = subject;
    candidate.number = number;
    candidate.itemNames = sheet.itemNames;
    candidate.itemWeights = sheet.itemWeights;
    candidate.closedReason = closedReason;
    panel_.desk().showCandidate(candidate);
}

void TabletGridLink::candidateClosed() {
    sheet_ = MarksSheet{};
    filled_.clear();
    panel_.desk().showCandidate({});
}

void TabletGridLink::sheetReloaded(const MarksSheet& sheet) {
    sheet_ = sheet;
    // filled_ is kept here, unlike in candidateOpened, so a sealed row already filled is only
    // recoloured and a scorer's correction survives the reload.
    for (int seat : sheet_.judgeNumbers) seatChanged(seat);
}

// Rows count from 1: with judgeNumbers 3, 5, 8, seat 5 gives row 2, and an unlisted seat gives -1.
int TabletGridLink::rowOf(int seat) const {
    const int index = int(sheet_.judgeNumbers.indexOf(seat));
    return index < 0 ? -1 : index + 1;
}

void TabletGridLink::seatChanged(int seat) {
    const int row = rowOf(seat);
    if (row < 0 || !panel_.desk().candidate().isSet()) return;
    const SeatView view = panel_.desk().seatView(seat);
    QColor colour;
    QString tip = QStringLiteral("第%1席平板：%2").arg(seat).arg(seatMarkStateText(view.mark));
    if (view.mark.state == SeatMarkState::Sealed) {
        colour = view.mark.reopenAsked ? kReopenAskedColour : kSealedColour;
        tip += QStringLiteral(" %1").arg(view.mark.sealedAt.toString(QStringLiteral("hh:mm:ss")));
        if (filled_.value(seat) != view.mark.marks) {
            grid_.fillJudgeRow(row, view.mark.marks);
            filled_.insert(seat, view.mark.marks);
        }
    } else if (view.mark.state == SeatMarkState::Entered) {
        colour = kEnteredColour;
        // Forgetting the old marks makes the next sealing fill the row again, even with the same
        // values.
        filled_.remove(seat);
    } else {
        filled_.remove(seat);
    }
    if (!view.paired) tip = QStringLiteral("第%1席没有平板：由评分员录入").arg(seat);
    grid_.showJudgeState(row, colour, tip);
}

bool TabletGridLink::rowHolds(int seat) const {
    const int row = rowOf(seat);
    const QVector<QStringList> matrix = grid_.markMatrix();
    if (row < 1 || row > matrix.size()) return false;
    const QStringList sealed = normalised(filled_.value(seat));
    const QStringList typed = normalised(matrix[row - 1]);
    // The items decide when there are items; the total cell is the tablet's own sum.
    const int from = sheet_.itemNames.isEmpty() ? 0 : 1;
    for (int c = from; c < sealed.size(); ++c)
        if (typed.value(c) != sealed[c]) return false;
    return true;
}

QString TabletGridLink::markSources() const {
    QStringList sources;
    for (int seat : sheet_.judgeNumbers)
        if (filled_.contains(seat) && rowHolds(seat)) sources << tabletMarkSource(seat, panel_.desk().seatView(seat).mark);
    return sources.join(QStringLiteral("、"));
}

void TabletGridLink::saved() {
    panel_.desk().candidateSaved();
}

}  // namespace kelvor
