#include "kelvor/LoginDialog.h"

#include "store/Database.h"
#include "store/LoginPassword.h"
#include "scoring/ScoreFile.h"
#include "ui/FormLayout.h"
#include "ui/Prompt.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvor {

LoginDialog::LoginDialog(Database& db, QWidget* parent) : LoginDialog(parent) { setDatabase(db); }

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("用户登录"));
    setFixedSize(300, 224);

    FormLayout form(this);
    organisation_ = form.addLineEdit(QStringLiteral("organisation"), QStringLiteral("使用单位："));
    organisation_->setReadOnly(true);
    organisation_->setEnabled(false);
    password_ = form.addLineEdit(QStringLiteral("password"), QStringLiteral("登录密码："));
    password_->setEchoMode(QLineEdit::Password);

    auto* login = form.addButton(QStringLiteral("loginButton"), QStringLiteral("登录程序"));
    auto* quit = form.addButton(QStringLiteral("quitButton"), QStringLiteral("放弃退出"));
    auto* change = form.addButton(QStringLiteral("changePasswordButton"), QStringLiteral("修改密码"));
    login->setDefault(true);
    connect(login, &QPushButton::clicked, this, &LoginDialog::logIn);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    connect(change, &QPushButton::clicked, this, &LoginDialog::changePassword);
    buttons_ = {login, change};
    for (QPushButton* button : buttons_) button->setEnabled(false);
    // Enter pressed before the database is open logs in as soon as it is.
    connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (!db_) loginWhenOpen_ = true;
    });
    password_->setFocus();
}

void LoginDialog::setDatabase(Database& db) {
    db_ = &db;
    for (QPushButton* button : buttons_) button->setEnabled(true);
    try {
        organisation_->setText(organisationName(db));
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        return;
    }
    if (loginWhenOpen_) {
        loginWhenOpen_ = false;
        QMetaObject::invokeMethod(this, &LoginDialog::logIn, Qt::QueuedConnection);
    }
}

void LoginDialog::logIn() {
    if (!db_) return;
    bool ok = false;
    try {
        ok = checkLoginPassword(*db_, password_->text());
    } catch (const DbError& e) {
        Prompt::error(this, e.message());
        return;
    }
    if (!ok) {
        Prompt::warning(this, QStringLiteral("登录密码错误，请重新输入！"));
        password_->clear();
        password_->setFocus();
        return;
    }
    confirmed_ = true;
    accept();
}

void LoginDialog::changePassword() {
    if (!db_) return;
    ChangePasswordDialog dialog(*db_, this);
    Prompt::exec(&dialog);
    password_->setFocus();
}

ChangePasswordDialog::ChangePasswordDialog(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName(QStringLiteral("TFormPassword"));
    setWindowTitle(QStringLiteral("修改登录密码"));
    FormLayout form(this);
    oldPassword_ = form.addLineEdit(QStringLiteral("oldPassword"), QStringLiteral("原密码："));
    newPassword_ = form.addLineEdit(QStringLiteral("newPassword"), QStringLiteral("新密码："));
    confirmPassword_ = form.addLineEdit(QStringLiteral("confirmPassword"), QStringLiteral("确认新密码："));
    for (QLineEdit* edit : {oldPassword_, newPassword_, confirmPassword_}) edit->setEchoMode(QLineEdit::Password);
    auto* save = form.addButton(QStringLiteral("saveButton"), QStringLiteral("确认修改"));
    auto* cancel = form.addButton(QStringLiteral("cancelButton"), QStringLiteral("取消"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &ChangePasswordDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ChangePasswordDialog::save() {
    if (newPassword_->text().isEmpty()) {
        Prompt::warning(this, QStringLiteral("新密码不能为空，请输入新密码！"));
        return;
    }
    if (newPassword_->text() != confirmPassword_->text()) {
        Prompt::warning(this, QStringLiteral("两次输入的新密码不一致，请重新输入！"));
        return;
    }
    try {
        changeLoginPassword(db_, oldPassword_->text(), newPassword_->text());
    } catch (const DbError& e) {
        const QString label = e.kind() == DbError::Kind::Refused ? QString() : QStringLiteral("修改时错误：");
        Prompt::warning(this, label + e.message());
        return;
    }
    Prompt::information(this, QStringLiteral("登录密码已修改。"));
    accept();
}

}  // namespace kelvor
