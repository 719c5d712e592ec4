#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kelvor {

class Database;

// The login dialog: shows the organisation and checks the login password
// against the hash kept in the database. A wrong password keeps it open.
// Built before the database is open, it takes typing but no button press
// until setDatabase().
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);
    LoginDialog(Database& db, QWidget* parent = nullptr);
    void setDatabase(Database& db);
    bool confirmed() const { return confirmed_; }

private:
    void logIn();  // 登录程序
    void changePassword();  // 修改密码

    Database* db_ = nullptr;
    QLineEdit* organisation_;
    QLineEdit* password_;
    QList<QPushButton*> buttons_;
    bool confirmed_ = false;
    bool loginWhenOpen_ = false;  // Enter was pressed while the database opened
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
