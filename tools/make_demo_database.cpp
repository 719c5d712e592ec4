// Writes a demo score database (Data.mdb and, beside it, nothing else) into
// the folder given as the only argument, with the login password "demo".
#include "store/Clock.h"
#include "scoring/ScoreFile.h"
#include "links/Settings.h"
#include "tools/DemoData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "用法：make-demo-database <目录>\n");
        return 2;
    }
    const QString folder = args[1];
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(kelvor::kDatabaseFileName);
    QFile::remove(path);
    try {
        const QString key = kelvor::readSecuritySettings(folder).databasePassword;
        kelvor::createScoreDatabase(path, key, QStringLiteral("示例人事考试中心"), QStringLiteral("demo"));
        auto db = kelvor::openScoreDatabase(path, key);
        kelvor::demo::fillDemoDatabase(*db, kelvor::systemClock());
    } catch (const kelvor::DbError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
    return 0;
}
