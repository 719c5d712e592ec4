#pragma once

#include <QString>

class QDialog;
class QFormLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace kelvor {

// Builds the small forms of the program: captioned boxes (each caption is
// its box's buddy, so Alt+key and screen readers reach it) over a row of buttons.
class FormLayout {
public:
    explicit FormLayout(QDialog* dialog);
    QLineEdit* addLineEdit(const QString& objectName, const QString& caption);
    QPushButton* addButton(const QString& objectName, const QString& caption);

private:
    QDialog* dialog_;
    QFormLayout* fields_;
    QHBoxLayout* buttons_;
};

}  // namespace kelvor

class QLabel;
class QWidget;

namespace kelvor {

// A caption label whose buddy is `field`, so Alt+key and screen readers reach it.
QLabel* captionFor(QWidget* field, const QString& caption);

// A read-only, centred box for a result.
QLineEdit* resultBox(QWidget* parent, const QString& objectName);

}  // namespace kelvor
