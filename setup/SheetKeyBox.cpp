/*
 * Builds the settings box that shows the fingerprint of the site's public key, saves that key as a
 * PEM file and opens the dialog that checks a score sheet. The constructor derives the public key
 * from the signing seed once, and both button handlers then work from that stored key, so a
 * changed seed needs a new box. Without a seed the key is empty, which changes the label and turns
 * the export off.
 */
#include "setup/SheetKeyBox.h"

#include "setup/SheetCheckDialog.h"
#include "sheets/SheetSeal.h"
#include "ui/Prompt.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>

namespace kelvor {

SheetKeyBox::SheetKeyBox(Database& db, const QByteArray& signingSeed, QWidget* parent)
    : QGroupBox(QStringLiteral("评分表签名"), parent), db_(db),
      publicKey_(signingSeed.isEmpty() ? QByteArray() : sealPublicKey(signingSeed)) {
    setObjectName(QStringLiteral("GroupBoxSheetKey"));
    // The words over the buttons: the tab stays narrow enough for a small screen.
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* fingerprint = new QLabel(
        publicKey_.isEmpty() ? QStringLiteral("本机没有评分表签名密钥，打印的评分表不带签名。")
                             : QStringLiteral("本单位公钥指纹：") + sealKeyFingerprint(publicKey_),
        this);
    fingerprint->setObjectName(QStringLiteral("LabelKeyFingerprint"));
    fingerprint->setAccessibleName(QStringLiteral("评分表签名公钥的指纹"));
    fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fingerprint->setToolTip(QStringLiteral("评分表上的二维码和防伪码用本单位的密钥签名。把导出的公钥和这个指纹公布出去，"
                                           "任何人都能核对评分表。"));
    fingerprint->setWordWrap(true);
    column->addWidget(fingerprint);
    column->addLayout(row);
    row->addStretch(1);
    auto* exportKey = new QPushButton(QStringLiteral("导出公钥…"), this);
    exportKey->setObjectName(QStringLiteral("BitBtnExportKey"));
    // With no key there is nothing to export; the check button stays enabled and hands the empty
    // key on.
    exportKey->setEnabled(!publicKey_.isEmpty());
    auto* check = new QPushButton(QStringLiteral("核对评分表…"), this);
    check->setObjectName(QStringLiteral("BitBtnCheckSheet"));
    row->addWidget(exportKey);
    row->addWidget(check);
    connect(exportKey, &QPushButton::clicked, this, &SheetKeyBox::ExportPublicKey);
    connect(check, &QPushButton::clicked, this, &SheetKeyBox::CheckSheet);
}

void SheetKeyBox::ExportPublicKey() {
    const QString path = Prompt::saveFileName(this, QStringLiteral("导出公钥"), QStringLiteral("Kelvor评分表公钥.pem"),
                                              QStringLiteral("公钥 (*.pem)"));
    if (path.isEmpty()) return;
    QSaveFile file(path);
    const QByteArray pem = sealPublicKeyPem(publicKey_);
    // The tests stop at the first failure, and commit comes last because QSaveFile replaces the
    // target only then: a short write leaves an existing file as it was.
    if (pem.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size() || !file.commit()) {
        Prompt::error(this, QStringLiteral("无法写入文件：") + path);
        return;
    }
    // Both values go into one arg call, so a %2 within the path is not taken for a placeholder.
    Prompt::information(this, QStringLiteral("公钥已导出到“%1”。指纹：%2").arg(path, sealKeyFingerprint(publicKey_)));
}

void SheetKeyBox::CheckSheet() {
    SheetCheckDialog dialog(db_, publicKey_, this);
    Prompt::exec(&dialog);
}

}  // namespace kelvor
