#pragma once

#include "sheets/SheetVerification.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;

namespace kelvor {

class Database;

// "核对评分表": checks a sheet's seal against the site's public key (or a
// key file chosen here), from its PDF, a photo or scan of its QR code, or
// its printed code typed or pasted in; and, when asked, against this
// database's figures and journal.
class SheetCheckDialog : public QDialog {
    Q_OBJECT
public:
    SheetCheckDialog(Database& db, QByteArray publicKey, QWidget* parent = nullptr);

    void CheckCode();
    void ReadPdf();
    void ReadImage();
    void ChooseKey();
    QString verdictText() const;

private:
    void showVerdict(const SheetReading& reading);

    Database& db_;
    QByteArray publicKey_;
    QLabel* key_;
    QPlainTextEdit* code_;
    QCheckBox* withDatabase_;
    QPlainTextEdit* verdict_;
};

}  // namespace kelvor
