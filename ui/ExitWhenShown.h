#pragma once

class QApplication;

namespace kelvor {

// For measuring start-up from outside: with KELVOR_EXIT_WHEN_SHOWN set in
// the environment the program ends as soon as its first window has been
// shown (and its events handled); with KELVOR_EXIT_WHEN_SHOWN=usable, as
// soon as a shown window's default button is enabled (Kelvor's login window
// once the database is open). Does nothing otherwise.
void exitWhenFirstWindowShown(QApplication& app);

}  // namespace kelvor
