#pragma once

#include <QStringList>

namespace kelvor {

// The triggers a server database has where a file has its own: the journal
// refuses changes and deletions, 排名科目 follows the roster, and an
// identity column never hands out a number a row was given explicitly
// (a restored row keeps its number, as in a file).
QStringList serverTriggerStatements();

// The channel on which a server announces changed results rows: the
// payload is "面试代号|考生序号", or "*" when every row may have changed.
inline constexpr char kResultsChannel[] = "kelvor_results";

}  // namespace kelvor
