#include "kelvor/HelpTab.h"

#include <QFile>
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
    (new QVBoxLayout(this))->addWidget(manualView_);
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
