#pragma once

#include "scoring/Journal.h"

#include <QWidget>

class QLineEdit;

namespace kelvor {

class DbError;
struct WorkbenchContext;

// A tab of Kelvor's main window. Entering it resets and reloads it.
class WorkbenchTab : public QWidget {
    Q_OBJECT
public:
    WorkbenchTab(WorkbenchContext& context, QWidget* parent) : QWidget(parent), context_(context) {}
    virtual void enterTab() {}

protected:
    // A change made on this PC now, for the change journal.
    ChangeSource changeHere(const QString& operation) const;

    WorkbenchContext& context_;
};

// A change made on this PC now, for the change journal (forms outside the tabs).
ChangeSource changeMadeHere(const WorkbenchContext& context, const QString& operation);

// The written-mark boxes accept digits and one decimal point only.
void installMarkKeyFilter(QLineEdit* edit);

// Shows a failure: a refusal as its own sentence, an engine error after the operation's label.
void showDbError(QWidget* parent, const QString& label, const DbError& error);

}  // namespace kelvor
