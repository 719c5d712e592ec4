#include "ui/FormLayout.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvor {

FormLayout::FormLayout(QDialog* dialog)
    : dialog_(dialog), fields_(new QFormLayout), buttons_(new QHBoxLayout) {
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(18, 18, 18, 14);
    outer->setSpacing(14);
    fields_->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fields_->setVerticalSpacing(12);
    outer->addLayout(fields_);
    outer->addStretch(1);
    buttons_->addStretch(1);
    outer->addLayout(buttons_);
}

QLineEdit* FormLayout::addLineEdit(const QString& objectName, const QString& caption) {
    auto* edit = new QLineEdit(dialog_);
    edit->setObjectName(objectName);
    auto* label = new QLabel(caption, dialog_);
    label->setBuddy(edit);
    fields_->addRow(label, edit);
    return edit;
}

QSpinBox* FormLayout::addSpinBox(const QString& objectName, const QString& caption, int low, int high, int value) {
    auto* box = new QSpinBox(dialog_);
    box->setObjectName(objectName);
    box->setRange(low, high);
    box->setValue(value);
    auto* label = new QLabel(caption, dialog_);
    label->setBuddy(box);
    fields_->addRow(label, box);
    return box;
}

void FormLayout::addOkCancel() {
    QObject::connect(addButton(QStringLiteral("BitBtnOk"), QStringLiteral("确定")), &QPushButton::clicked, dialog_,
                     &QDialog::accept);
    QObject::connect(addButton(QStringLiteral("BitBtnCancel"), QStringLiteral("取消")), &QPushButton::clicked, dialog_,
                     &QDialog::reject);
}

QPushButton* FormLayout::addButton(const QString& objectName, const QString& caption) {
    auto* button = new QPushButton(caption, dialog_);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    buttons_->addWidget(button);
    return button;
}

}  // namespace kelvor

namespace kelvor {

QLabel* captionFor(QWidget* field, const QString& caption) {
    auto* label = new QLabel(caption, field->parentWidget());
    label->setBuddy(field);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QVector<QPushButton*> addButtons(QWidget* parent, QBoxLayout* row, const QList<QPair<QString, QString>>& buttons) {
    QVector<QPushButton*> made;
    for (const auto& [name, caption] : buttons) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(name);
        row->addWidget(b);
        made << b;
    }
    return made;
}

QLineEdit* resultBox(QWidget* parent, const QString& objectName) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(objectName);
    box->setReadOnly(true);
    box->setAlignment(Qt::AlignCenter);
    box->setMaximumWidth(80);
    return box;
}

}  // namespace kelvor
