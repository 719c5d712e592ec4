#pragma once

#include <QGroupBox>

class QLabel;

namespace kelvor {

class Database;

// "评分表签名" on the setup tab: the site's public key for sealed score
// sheets with its fingerprint, its export (the file a site publishes), and
// "核对评分表".
class SheetKeyBox : public QGroupBox {
    Q_OBJECT
public:
    SheetKeyBox(Database& db, const QByteArray& signingSeed, QWidget* parent = nullptr);

    void ExportPublicKey();
    void CheckSheet();

private:
    Database& db_;
    QByteArray publicKey_;
};

}  // namespace kelvor
