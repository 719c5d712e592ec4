#include "kelvor/NewDatabaseDialog.h"

#include "prompt/FormLayout.h"
#include "prompt/Prompt.h"

#include <QLineEdit>
#include <QPushButton>

namespace kelvor {

NewDatabaseDialog::NewDatabaseDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFormNewDatabase"));
    setWindowTitle(QStringLiteral("新建数据库"));
    setMinimumWidth(380);
    FormLayout form(this);
    organisation_ = form.addLineEdit(QStringLiteral("Edit1"), QStringLiteral("使用单位："));
    password_ = form.addLineEdit(QStringLiteral("Edit2"), QStringLiteral("登录密码："));
    confirmPassword_ = form.addLineEdit(QStringLiteral("Edit3"), QStringLiteral("确认密码："));
    password_->setEchoMode(QLineEdit::Password);
    confirmPassword_->setEchoMode(QLineEdit::Password);
    auto* create = form.addButton(QStringLiteral("BitBtn1"), QStringLiteral("新建数据库"));
    auto* cancel = form.addButton(QStringLiteral("BitBtn2"), QStringLiteral("放弃退出"));
    create->setDefault(true);
    connect(create, &QPushButton::clicked, this, &NewDatabaseDialog::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString NewDatabaseDialog::organisation() const { return organisation_->text().trimmed(); }

QString NewDatabaseDialog::password() const { return password_->text(); }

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
