#include "kelvor/HelpTab.h"

#include "ui/WorkbenchContext.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvor {

namespace {

const QString kManual = QStringLiteral("qrc:/manual/index.html");

}  // namespace

HelpTab::HelpTab(WorkbenchContext& context, QWidget* parent)
    : WorkbenchTab(context, parent), manualView_(new QTextBrowser(this)), manualRetry_(new QTimer(this)) {
    setObjectName(QStringLiteral("helpTab"));
    manualView_->setObjectName(QStringLiteral("manualView"));
    manualView_->setAccessibleName(QStringLiteral("程序使用说明"));
    manualView_->setOpenExternalLinks(false);
    // Where this Kelvor keeps its settings, Data.mdb and backups: the IT
    // staff look here for the folder to copy or back up.
    auto* folder = new QLabel(QStringLiteral("本程序的设置、数据库和备份保存在：") +
                                  QDir::toNativeSeparators(context.programFolder),
                              this);
    folder->setObjectName(QStringLiteral("siteFolderLabel"));
    folder->setAccessibleName(QStringLiteral("数据文件夹"));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folder);
    layout->addWidget(manualView_);
    manualRetry_->setObjectName(QStringLiteral("manualRetry"));
    manualRetry_->setInterval(500);
    connect(manualRetry_, &QTimer::timeout, this, [this] {
        if (ShowHelpPage()) manualRetry_->stop();
    });
}

void HelpTab::showManualWhenReady() { manualRetry_->start(); }

// The manual is a resource of the program: it is shown from there, and no
// file needs to be written for it.
bool HelpTab::ShowHelpPage() {
    if (!QFile::exists(QStringLiteral(":/manual/index.html"))) return false;
    manualView_->setSource(QUrl(kManual));
    return true;
}

}  // namespace kelvor
