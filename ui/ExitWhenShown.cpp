/*
 * Ends the process with status 0 once a window appears, when an environment variable asks for it;
 * otherwise nothing is installed. An application-wide event filter watches the widgets' events,
 * and the exit itself waits for the event loop.
 */
#include "ui/ExitWhenShown.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace kelvor {

namespace {

void exitSoon(const QWidget* window) {
    // Which window came first, for start-up checks from outside
    // (the login window means the database was found).
    std::fprintf(stderr, "shown: %s\n", qPrintable(window->windowTitle()));
    std::fflush(stderr);
    // The zero timer lets the current event finish first. _Exit runs no destructors or atexit
    // handlers and need not flush stdio, hence the flush above.
    QTimer::singleShot(0, [] { std::_Exit(0); });
}

class FirstWindowWatch : public QObject {
public:
    FirstWindowWatch(bool untilUsable, QObject* parent) : QObject(parent), untilUsable_(untilUsable) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application filter also sees events of objects that aren't widgets, which the cast
        // below must not reach.
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!untilUsable_) {
            if (event->type() == QEvent::Show && widget->isWindow()) exitSoon(widget);
            return false;
        }
        // Usable: a shown window whose default button takes Return.
        if (event->type() == QEvent::EnabledChange || (event->type() == QEvent::Show && widget->isWindow())) {
            const auto buttons = widget->window()->findChildren<QPushButton*>();
            for (const QPushButton* b : buttons)
                if (b->isDefault() && b->isEnabled() && widget->window()->isVisible()) {
                    exitSoon(widget->window());
                    break;
                }
        }
        return false;
    }

private:
    bool untilUsable_;
};

}  // namespace

void exitWhenFirstWindowShown(QApplication& app) {
    if (!qEnvironmentVariableIsSet("KELVOR_EXIT_WHEN_SHOWN")) return;
    // Any other value, such as "1", exits at the first window shown.
    const bool untilUsable = qEnvironmentVariable("KELVOR_EXIT_WHEN_SHOWN") == QStringLiteral("usable");
    app.installEventFilter(new FirstWindowWatch(untilUsable, &app));
}

}  // namespace kelvor
