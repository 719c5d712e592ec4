#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

class QDialog;
class QFormLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kelvor {

// Builds the small forms of the program: captioned boxes (each caption is
// its box's buddy, so Alt+key and screen readers reach it) over a row of buttons.
class FormLayout {
public:
    explicit FormLayout(QDialog* dialog);
    QLineEdit* addLineEdit(const QString& objectName, const QString& caption);
    QSpinBox* addSpinBox(const QString& objectName, const QString& caption, int low, int high, int value);
    QPushButton* addButton(const QString& objectName, const QString& caption);
    // "确定" (BitBtnOk) accepting the dialog and "取消" (BitBtnCancel) rejecting it.
    void addOkCancel();

private:
    QDialog* dialog_;
    QFormLayout* fields_;
    QHBoxLayout* buttons_;
};

}  // namespace kelvor

class QBoxLayout;
class QLabel;
class QWidget;

namespace kelvor {

// A caption label whose buddy is `field`, so Alt+key and screen readers reach it.
QLabel* captionFor(QWidget* field, const QString& caption);

// Named push buttons (object name, caption), added in order to `row`.
QVector<QPushButton*> addButtons(QWidget* parent, QBoxLayout* row, const QList<QPair<QString, QString>>& buttons);

// A read-only, centred box for a result.
QLineEdit* resultBox(QWidget* parent, const QString& objectName);

}  // namespace kelvor
