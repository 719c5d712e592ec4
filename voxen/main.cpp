#include "store/Clock.h"
#include "scoring/ScoreFile.h"
#include "display/SingleInstance.h"
#include "links/PeerIni.h"
#include "links/Settings.h"
#include "ui/ExitWhenShown.h"
#include "ui/Prompt.h"
#include "ui/SiteFolder.h"
#include "ui/UiSetup.h"
#include "voxen/JoinKelvorDialog.h"
#include "voxen/VoxenWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    kelvor::setUpChineseUi(app);
    kelvor::exitWhenFirstWindowShown(app);
    kelvor::SingleInstance instance(QStringLiteral("My Run Input!"));
    if (!instance.claim()) return 0;
    QApplication::setApplicationDisplayName(QStringLiteral("录分客户端"));

    const kelvor::SiteFolder site = kelvor::siteFolderOfThisProgram();
    if (!site.error.isEmpty()) {
        kelvor::Prompt::error(nullptr, site.error);
        return 1;
    }
    kelvor::offerToMoveSiteFiles(nullptr, site, QStringLiteral("录分客户端"));
    const QString folder = site.folder;
    // A room that was never given Kelvor's files may join Kelvor by a code
    // instead (files copied by hand keep working, and then nothing is asked).
    if (!kelvor::readServerLocation(folder).isSet() && kelvor::readPairingKey(folder).isEmpty()) {
        kelvor::JoinKelvorDialog join(folder);
        join.search();
        kelvor::Prompt::exec(&join);
    }
    const QString path = QDir(folder).filePath(kelvor::kDatabaseFileName);
    std::unique_ptr<kelvor::Database> db;
    const kelvor::ServerLocation server = kelvor::readServerLocation(folder);
    if (server.isSet()) {
        // On a database server the room saves there itself, as Kelvor does.
        try {
            db = kelvor::openScoreDatabase(server);
        } catch (const kelvor::DbError& e) {
            kelvor::Prompt::error(nullptr, QStringLiteral("打开数据库时错误：") + e.message());
        }
    } else if (!QFileInfo::exists(path)) {
        // The room's database is a copy of Kelvor's: it is never created here.
        kelvor::Prompt::error(nullptr, site.installed ? QStringLiteral("数据文件夹“%1”中没有找到数据库文件“Data.mdb”，请从Kelvor的文件夹拷贝。")
                                                            .arg(QDir::toNativeSeparators(folder))
                                              : QStringLiteral("程序目录中没有找到数据库文件“Data.mdb”，请从Kelvor所在目录拷贝。"));
    } else {
        try {
            db = kelvor::openScoreDatabase(path, kelvor::readSecuritySettings(folder).databasePassword);
        } catch (const kelvor::DbError& e) {
            kelvor::Prompt::error(nullptr, QStringLiteral("打开数据库时错误：") + e.message());
        }
    }
    // The room journals its own saves on a server: under the site's key when
    // its Kelvor.ini holds it (a room never makes a key of its own).
    if (db) db->setJournalKey(kelvor::readJournalKey(folder));
    kelvor::VoxenWindow window(std::move(db), kelvor::systemClock(), {folder});
    QObject::connect(&instance, &kelvor::SingleInstance::activationRequested, &window, [&window] {
        if (window.isMinimized()) window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    window.start();
    return app.exec();
}
