#pragma once

#include <QGroupBox>

class QLabel;

namespace kelvor {

class Clock;
class Database;

// "成绩发布" on the setup tab: who the chief examiner and the supervisor
// are, and the setting of each one's own PIN (the current PIN first when
// one is set).
class PublicationBox : public QGroupBox {
    Q_OBJECT
public:
    // Wrong PINs are counted in `programFolder`'s Kelvor.ini (see PinAttempts).
    PublicationBox(Database& db, const Clock& clock, QString programFolder, QWidget* parent = nullptr);

    void SetPin(const QString& role);

private:
    void showSigners();

    Database& db_;
    const Clock& clock_;
    QString programFolder_;
    QLabel* signers_;
};

}  // namespace kelvor
