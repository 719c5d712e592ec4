/*
 * Gives the controls that can take the focus an accessible name, which a screen reader announces,
 * and lists those still without one. The naming pass goes through the children of a root widget,
 * leaves existing names alone, and takes the first usable caption from the control's own text, its
 * label, placeholder, tool tip or group box. The listing applies the same test of which controls
 * count, so it is useful after the naming pass. The root itself is neither named nor listed.
 */
#include "ui/AccessibleNames.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QWidget>

namespace kelvor {

namespace {

// Strips what belongs to the display and not to the name: " &Name: " becomes "Name".
QString plain(QString text) {
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    while (text.endsWith(QStringLiteral("：")) || text.endsWith(QLatin1Char(':'))) text.chop(1);
    return text.trimmed();
}

// The parts of composite widgets (a spin box's line edit, a combo box's
// list) are named through their owner.
bool insideComposite(const QWidget* w) {
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(up) || qobject_cast<const QComboBox*>(up)) return true;
    return false;
}

bool reachable(const QWidget* w) {
    return w->focusPolicy() != Qt::NoFocus && !qobject_cast<const QTabWidget*>(w) && !insideComposite(w);
}

// The label whose buddy `w` is, among the labels under `root`.
QString buddyCaption(QWidget* root, const QWidget* w) {
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->buddy() == w) return plain(label->text());
    return {};
}

QString derivedName(QWidget* root, QWidget* w) {
    if (const auto* button = qobject_cast<QAbstractButton*>(w); button && !plain(button->text()).isEmpty())
        return plain(button->text());
    if (QString caption = buddyCaption(root, w); !caption.isEmpty()) return caption;
    if (const auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->placeholderText().isEmpty())
        return plain(edit->placeholderText());
    if (!w->toolTip().isEmpty()) return plain(w->toolTip());
    // Climbs from the nearest group box outwards, so the innermost title wins. The root is still
    // looked at, but nothing above it; for a root without a parent the climb ends at null.
    for (QWidget* up = w->parentWidget(); up && up != root->parentWidget(); up = up->parentWidget())
        if (const auto* box = qobject_cast<QGroupBox*>(up); box && !plain(box->title()).isEmpty())
            return plain(box->title());
    return {};
}

}  // namespace

void nameReachableControls(QWidget* root) {
    // Qt names the tab bar's scroll buttons itself, in English.
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("ScrollLeftButton"))) w->setAccessibleName(QStringLiteral("向左滚动页签"));
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("ScrollRightButton"))) w->setAccessibleName(QStringLiteral("向右滚动页签"));
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!reachable(w) || !w->accessibleName().isEmpty()) continue;
        const QString name = derivedName(root, w);
        if (!name.isEmpty()) w->setAccessibleName(name);
    }
}

QStringList unnamedReachableControls(QWidget* root) {
    QStringList out;
    // A name made of blanks only counts as missing.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (reachable(w) && w->accessibleName().trimmed().isEmpty())
            out << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    return out;
}

}  // namespace kelvor
