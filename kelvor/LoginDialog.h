#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kelvor {

class Database;

// The login dialog: shows the organisation and checks the login password
// against the hash kept in the database. A wrong password keeps it open.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(Database& db, QWidget* parent = nullptr);
    bool confirmed() const { return confirmed_; }

private:
    void BitBtn1Click();  // 登录程序
    void BitBtn3Click();  // 修改密码

    Database& db_;
    QLineEdit* organisation_;
    QLineEdit* password_;
    bool confirmed_ = false;
};

// Changing the login password: the old one, then the new one twice.
class ChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    ChangePasswordDialog(Database& db, QWidget* parent = nullptr);

private:
    void save();

    Database& db_;
    QLineEdit* oldPassword_;
    QLineEdit* newPassword_;
    QLineEdit* confirmPassword_;
};

}  // namespace kelvor
