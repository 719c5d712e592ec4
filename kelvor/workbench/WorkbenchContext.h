#pragma once

#include "core/Clock.h"
#include "core/Interviews.h"

#include <QString>
#include <QVector>

namespace kelvor {

class Database;

// What Kelvor's main window keeps for its whole run and every tab reads.
struct WorkbenchContext {
    Database& db;
    const Clock& clock;
    QString programFolder;    // ends with a separator
    QString temporaryFolder;  // ends with a separator
    QString currentCode;      // 面试代号 of the chosen interview; empty when none
    QVector<InterviewInfo> interviews;  // in the interview chooser's order
    // "选择面试" mode: an interview exists and is chosen. Only then can the
    // roster, score-entry, results and exchange tabs be entered.
    bool chooseMode = false;
};

}  // namespace kelvor
