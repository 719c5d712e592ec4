#pragma once

#include <QDialog>

class QLineEdit;

namespace kelvor {

// Asked when Data.mdb is missing: the organisation and the login password of
// the new, empty database. The caller creates the file after acceptance.
class NewDatabaseDialog : public QDialog {
    Q_OBJECT
public:
    // A new Data.mdb asks for the organisation and the login password; a file
    // whose login password is missing asks for a new one only.
    enum class Purpose { NewDatabase, NewLoginPassword };
    explicit NewDatabaseDialog(QWidget* parent = nullptr, Purpose purpose = Purpose::NewDatabase);
    QString organisation() const;
    QString password() const;

private:
    void confirm();

    QLineEdit* organisation_;
    QLineEdit* password_;
    QLineEdit* confirmPassword_;
};

}  // namespace kelvor
