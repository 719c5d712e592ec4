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
    : WorkbenchTab(context, parent), manualView_(new QTextBrowser(this)), timer1_(new QTimer(this)) {
    setObjectName(QStringLiteral("TabSheet5"));
    manualView_->setObjectName(QStringLiteral("WebBrowser1"));
    manualView_->setAccessibleName(QStringLiteral("程序使用说明"));
    manualView_->setOpenExternalLinks(false);
    (new QVBoxLayout(this))->addWidget(manualView_);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(500);
    connect(timer1_, &QTimer::timeout, this, [this] {
        if (ShowHelpPage()) timer1_->stop();
    });
}

void HelpTab::startTimer1() { timer1_->start(); }

// The manual is a resource of the program: it is shown from there, and no
// file needs to be written for it.
bool HelpTab::ShowHelpPage() {
    if (!QFile::exists(QStringLiteral(":/manual/index.html"))) return false;
    manualView_->setSource(QUrl(kManual));
    return true;
}

}  // namespace kelvor
