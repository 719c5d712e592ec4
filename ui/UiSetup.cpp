#include "ui/UiSetup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kelvor {

void setUpChineseUi(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* name : {"qtbase_zh_CN", "qt_zh_CN"}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(name), dir))
            QApplication::installTranslator(translator);
        else
            delete translator;
    }
    const QStringList families = QFontDatabase::families();
    for (const QString& family : {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")}) {
        if (families.contains(family)) {
            QFont font(family);
            font.setPointSizeF(10.5);
            QApplication::setFont(font);
            break;
        }
    }
    QApplication::setApplicationName(QFileInfo(QApplication::applicationFilePath()).completeBaseName());
}

QString folderWithSeparator(const QString& folder) {
    QString f = QDir::toNativeSeparators(QDir::cleanPath(folder));
    if (!f.endsWith(QDir::separator())) f += QDir::separator();
    return f;
}

QString programFolder() { return folderWithSeparator(QApplication::applicationDirPath()); }

QString temporaryFolder() { return folderWithSeparator(QDir::tempPath()); }

QString fangsongFamily() {
    const QStringList families = QFontDatabase::families();
    for (const QString& family : {QStringLiteral("仿宋_GB2312"), QStringLiteral("FangSong"),
                                  QStringLiteral("Noto Serif CJK SC")})
        if (families.contains(family)) return family;
    return QStringLiteral("serif");
}

QString songtiFamily() {
    const QStringList families = QFontDatabase::families();
    for (const QString& family : {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")})
        if (families.contains(family)) return family;
    return QString();
}

}  // namespace kelvor
