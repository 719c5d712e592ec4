#pragma once

#include "entry/MarksSheet.h"

#include <QHash>
#include <QObject>
#include <QStringList>

namespace kelvor {

class MarksGrid;
class TabletPanel;

// Joins the judges' tablets to a marks grid (Kelvor's score-entry tab and
// the entry client share it): the candidate the grid opens is shown on every
// seat; a sealed mark fills its judge's row; each judge's heading shows by
// colour and tooltip whether the tablet waits, is being typed on or sealed.
// The scorer can still type any row (the paper fallback); a row keeps its
// tablet source only while it holds what the tablet sealed.
class TabletGridLink : public QObject {
    Q_OBJECT
public:
    TabletGridLink(TabletPanel& panel, MarksGrid& grid, QObject* parent = nullptr);

    // The grid opened a candidate: every seat is shown it under a new key.
    // With `closedReason` (a published subject) every mark sent for it is
    // refused with that text.
    void candidateOpened(const MarksSheet& sheet, const QString& subject, const QString& number,
                         const QString& closedReason = QString());
    // The grid shows no candidate.
    void candidateClosed();
    // The grid was loaded again (after a save): the states shown again.
    void sheetReloaded(const MarksSheet& sheet);
    // The sources of the rows that hold a tablet's sealed mark, for the
    // journal: "评委平板 第1席 09:31:02封存、评委平板 第2席 …"; empty when none.
    QString markSources() const;
    // The candidate's marks were stored.
    void saved();

private:
    void seatChanged(int seat);
    int rowOf(int seat) const;
    bool rowHolds(int seat) const;

    TabletPanel& panel_;
    MarksGrid& grid_;
    MarksSheet sheet_;
    QHash<int, QStringList> filled_;  // seat -> the sealed marks written into its row
};

}  // namespace kelvor
