/*
 * Asks for an organisation and a login password, or for a password alone, in one dialog whose
 * texts and visible fields depend on the purpose. The constructor builds the fields and sends the
 * confirming button to confirm(), which accepts the dialog once the input passes its checks. The
 * caller then reads organisation() and password(); the dialog itself stores nothing.
 */
#include "kelvor/NewDatabaseDialog.h"

#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kelvor {

NewDatabaseDialog::NewDatabaseDialog(QWidget* parent, Purpose purpose) : QDialog(parent) {
    const bool newFile = purpose == Purpose::NewDatabase;
    setObjectName(newFile ? QStringLiteral("TFormNewDatabase") : QStringLiteral("TFormNewLoginPassword"));
    setWindowTitle(newFile ? QStringLiteral("新建数据库") : QStringLiteral("设置登录密码"));
    setMinimumWidth(380);
    FormLayout form(this);
    organisation_ = form.addLineEdit(QStringLiteral("organisation"), QStringLiteral("使用单位："));
    // confirm() refuses an empty organisation for both purposes, so the hidden field needs some
    // text or the user could not get past it.
    if (!newFile) organisation_->setText(QStringLiteral("-"));  // not asked: the file has its organisation
    password_ = form.addLineEdit(QStringLiteral("password"), QStringLiteral("登录密码："));
    confirmPassword_ = form.addLineEdit(QStringLiteral("confirmPassword"), QStringLiteral("确认密码："));
    password_->setEchoMode(QLineEdit::Password);
    confirmPassword_->setEchoMode(QLineEdit::Password);
    auto* create = form.addButton(QStringLiteral("createButton"), newFile ? QStringLiteral("新建数据库") : QStringLiteral("设置密码"));
    auto* cancel = form.addButton(QStringLiteral("quitButton"), QStringLiteral("放弃退出"));
    create->setDefault(true);
    connect(create, &QPushButton::clicked, this, &NewDatabaseDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (!newFile) {
        organisation_->hide();
        // The label is a widget of its own and is found through its buddy, the field it belongs
        // to.
        for (QLabel* label : findChildren<QLabel*>())
            if (label->buddy() == organisation_) label->hide();
    }
}

QString NewDatabaseDialog::organisation() const { return organisation_->text().trimmed(); }

// Not trimmed, unlike the organisation: spaces at either end are part of the password.
QString NewDatabaseDialog::password() const { return password_->text(); }

// Stops at the first problem and puts the focus on the field to correct; the dialog stays open.
void NewDatabaseDialog::confirm() {
    if (organisation().isEmpty()) {
        Prompt::warning(this, QStringLiteral("请输入使用单位的名称！"));
        organisation_->setFocus();
        return;
    }
    if (password_->text().isEmpty()) {
        Prompt::warning(this, QStringLiteral("请输入登录密码！"));
        password_->setFocus();
        return;
    }
    if (password_->text() != confirmPassword_->text()) {
        Prompt::warning(this, QStringLiteral("两次输入的登录密码不一致，请重新输入！"));
        confirmPassword_->setFocus();
        return;
    }
    accept();
}

}  // namespace kelvor
