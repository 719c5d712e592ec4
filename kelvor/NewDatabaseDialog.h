#pragma once

#include <QDialog>

class QLineEdit;

namespace kelvor {

// Asked when Data.mdb is missing: the organisation and the login password of
// the new, empty database. The caller creates the file after acceptance.
class NewDatabaseDialog : public QDialog {
    Q_OBJECT
public:
    explicit NewDatabaseDialog(QWidget* parent = nullptr);
    QString organisation() const;
    QString password() const;

private:
    void confirm();

    QLineEdit* organisation_;
    QLineEdit* password_;
    QLineEdit* confirmPassword_;
};

}  // namespace kelvor
