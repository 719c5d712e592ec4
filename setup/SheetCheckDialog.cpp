/*
 * Checks one score sheet at a time and shows the result as text. Typed code, a PDF and an image
 * are each turned into a SheetReading by their own reader function, and all three end in
 * showVerdict, which verifies the reading against publicKey_ and, if the box is ticked, the
 * database. publicKey_ comes from the caller or from ChooseKey; while it is empty, no verdict is
 * given. Cancelling a file choice leaves key and verdict as they were.
 */
#include "setup/SheetCheckDialog.h"

#include "ui/Prompt.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvor {

namespace {

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// An empty key stands for no key at all; the same text serves as the label and as the warning in
// showVerdict.
QString keyCaption(const QByteArray& key) {
    return key.isEmpty() ? QStringLiteral("没有公钥：请选择本单位公布的公钥文件。")
                         : QStringLiteral("所用公钥的指纹：") + sealKeyFingerprint(key);
}

}  // namespace

SheetCheckDialog::SheetCheckDialog(Database& db, QByteArray publicKey, QWidget* parent)
    : QDialog(parent), db_(db), publicKey_(std::move(publicKey)) {
    setObjectName(QStringLiteral("TFormSheetCheck"));
    setWindowTitle(QStringLiteral("核对评分表"));
    resize(760, 520);
    auto* page = new QVBoxLayout(this);
    auto* keyRow = new QHBoxLayout;
    // Reads the member, since the constructor's parameter has been moved from.
    key_ = new QLabel(keyCaption(publicKey_), this);
    keyRow->addWidget(key_, 1);
    auto* chooseKey = button(this, "BitBtnChooseKey", QStringLiteral("选择公钥文件…"));
    keyRow->addWidget(chooseKey);
    page->addLayout(keyRow);
    page->addWidget(new QLabel(QStringLiteral("防伪码（评分表上印的，或手机扫二维码得到的文字）："), this));
    code_ = new QPlainTextEdit(this);
    code_->setObjectName(QStringLiteral("MemoCode"));
    code_->setTabChangesFocus(true);
    code_->setMaximumHeight(110);
    page->addWidget(code_);
    withDatabase_ = new QCheckBox(QStringLiteral("同时与本数据库中的成绩和修改记录核对"), this);
    withDatabase_->setObjectName(QStringLiteral("CheckWithDatabase"));
    withDatabase_->setChecked(true);
    page->addWidget(withDatabase_);
    auto* buttons = new QHBoxLayout;
    auto* check = button(this, "BitBtnCheckCode", QStringLiteral("核对防伪码"));
    check->setDefault(true);
    auto* pdf = button(this, "BitBtnReadPdf", QStringLiteral("读取评分表PDF…"));
    auto* image = button(this, "BitBtnReadImage", QStringLiteral("读取二维码图片…"));
    auto* close = button(this, "BitBtnClose", QStringLiteral("关闭"));
    for (QPushButton* b : {check, pdf, image}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close);
    page->addLayout(buttons);
    verdict_ = new QPlainTextEdit(this);
    verdict_->setObjectName(QStringLiteral("MemoVerdict"));
    verdict_->setReadOnly(true);
    page->addWidget(verdict_, 1);
    connect(chooseKey, &QPushButton::clicked, this, &SheetCheckDialog::ChooseKey);
    connect(check, &QPushButton::clicked, this, &SheetCheckDialog::CheckCode);
    connect(pdf, &QPushButton::clicked, this, &SheetCheckDialog::ReadPdf);
    connect(image, &QPushButton::clicked, this, &SheetCheckDialog::ReadImage);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void SheetCheckDialog::showVerdict(const SheetReading& reading) {
    if (publicKey_.isEmpty()) {
        Prompt::warning(this, keyCaption(publicKey_));
        return;
    }
    // A null database leaves out the comparison with the stored data, so the verdict then rests on
    // the reading and the key.
    const SheetVerdict verdict = verifySheet(reading, publicKey_, withDatabase_->isChecked() ? &db_ : nullptr);
    QString text = verdict.text();
    // The conclusion goes on top only when the sheet could be read; otherwise the text stands
    // alone.
    if (verdict.readable)
        text = verdict.conclusion() + QStringLiteral("\n") + text;
    verdict_->setPlainText(text);
}

void SheetCheckDialog::CheckCode() { showVerdict(readSheetCode(code_->toPlainText())); }

void SheetCheckDialog::ReadPdf() {
    const QString path = Prompt::openFileName(this, QStringLiteral("选择评分表PDF"), QString(),
                                              QStringLiteral("PDF文件 (*.pdf)"));
    // This reader gets the key as well, and gets it before showVerdict has tested it for being
    // empty.
    if (!path.isEmpty()) showVerdict(readSheetPdf(path, publicKey_));
}

void SheetCheckDialog::ReadImage() {
    const QString path = Prompt::openFileName(this, QStringLiteral("选择二维码的照片或扫描图片"), QString(),
                                              QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp)"));
    if (!path.isEmpty()) showVerdict(readSheetImage(path));
}

void SheetCheckDialog::ChooseKey() {
    const QString path = Prompt::openFileName(this, QStringLiteral("选择公钥文件"), QString(),
                                              QStringLiteral("公钥 (*.pem *.txt);;所有文件 (*)"));
    if (path.isEmpty()) return;
    QFile file(path);
    std::optional<QByteArray> key;
    // key stays empty when the file can't be opened, has 65536 bytes (64 * 1024) or more, or is
    // not accepted by readSealPublicKey. The three cases share one warning, and the key in use is
    // kept.
    if (file.open(QIODevice::ReadOnly) && file.size() < 64 * 1024) key = readSealPublicKey(file.readAll());
    if (!key) {
        Prompt::warning(this, QStringLiteral("这个文件不是Kelvor导出的公钥。"));
        return;
    }
    // A verdict already on screen is not worked out again; it belongs to the earlier key until the
    // next check.
    publicKey_ = *key;
    key_->setText(keyCaption(publicKey_));
}

QString SheetCheckDialog::verdictText() const { return verdict_->toPlainText(); }

}  // namespace kelvor
