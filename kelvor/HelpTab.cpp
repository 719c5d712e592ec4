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
    : WorkbenchTab(context, parent), webBrowser1_(new QTextBrowser(this)), timer1_(new QTimer(this)) {
    setObjectName(QStringLiteral("TabSheet5"));
    webBrowser1_->setObjectName(QStringLiteral("WebBrowser1"));
    webBrowser1_->setAccessibleName(QStringLiteral("程序使用说明"));
    webBrowser1_->setOpenExternalLinks(false);
    (new QVBoxLayout(this))->addWidget(webBrowser1_);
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
    webBrowser1_->setSource(QUrl(kManual));
    return true;
}

}  // namespace kelvor
