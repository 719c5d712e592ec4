#pragma once

#include <QStringList>

class QWidget;

namespace kelvor {

// Gives every control a person can reach (a focusable widget) the Chinese
// name a screen reader should say, where it has none yet: a button's or a
// check box's own text, the caption of the label it is the buddy of, the
// title of its group box or its placeholder text, without "&" and the
// closing "：". Called once a window's widgets are made (and again for
// widgets made later); names set by hand stay.
void nameReachableControls(QWidget* root);

// The reachable controls under `root` that still have no name, each as
// "类名 objectName", for the test that walks every window.
QStringList unnamedReachableControls(QWidget* root);

}  // namespace kelvor
