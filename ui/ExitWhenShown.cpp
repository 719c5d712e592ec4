#include "ui/ExitWhenShown.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace kelvor {

namespace {

class FirstWindowWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            QTimer::singleShot(0, [] { std::_Exit(0); });
        return false;
    }
};

}  // namespace

void exitWhenFirstWindowShown(QApplication& app) {
    if (qEnvironmentVariableIsSet("KELVOR_EXIT_WHEN_SHOWN")) app.installEventFilter(new FirstWindowWatch(&app));
}

}  // namespace kelvor
