#include "ui/ExitWhenShown.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace kelvor {

namespace {

class FirstWindowWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            // Which window came first, for start-up checks from outside
            // (the login window means the database was found).
            std::fprintf(stderr, "shown: %s\n", qPrintable(static_cast<QWidget*>(watched)->windowTitle()));
            std::fflush(stderr);
            QTimer::singleShot(0, [] { std::_Exit(0); });
        }
        return false;
    }
};

}  // namespace

void exitWhenFirstWindowShown(QApplication& app) {
    if (qEnvironmentVariableIsSet("KELVOR_EXIT_WHEN_SHOWN")) app.installEventFilter(new FirstWindowWatch(&app));
}

}  // namespace kelvor
