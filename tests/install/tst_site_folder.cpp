// Where the programs keep a site's files: the portable program folder, the
// data folder of an installed program, --folder; and bringing a portable
// folder's files into a new data folder. The programs themselves are started
// with --folder and must write there and nowhere else.
#include "scoring/ScoreFile.h"
#include "links/Settings.h"
#include "ui/Prompt.h"
#include "ui/SiteFolder.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvor;

namespace {

// QVERIFY can only be used in a function returning void. On failure it leaves this helper and
// marks the test failed, but the calling test goes on.
void write(const QString& path, const QByteArray& bytes) { QVERIFY(test::writeFile(path, bytes)); }
using test::readFile;

// Brings a path into the form SiteFolder holds: native separators and exactly one at the end.
// cleanPath drops a trailing slash before the separator is added, so /a/b and /a/b/ both become
// /a/b/.
QString slash(const QString& folder) { return QDir::toNativeSeparators(QDir::cleanPath(folder)) + QDir::separator(); }

}  // namespace

// The first tests call the folder functions directly on temporary folders; the last one starts the
// built programs as separate processes. Prompt is in script mode throughout, so questions and
// messages are answered and recorded instead of waiting for a person.
class TestSiteFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Prompt::startScript(); }
    void cleanup() { Prompt::stopScript(); }
    void folderIsChosen_data();
    void folderIsChosen();
    void aFolderThatCannotBeMadeIsSaid();
    void portableFilesAreBroughtIn();
    void bringingInNeverOverwritesOrHalfWrites();
    void firstStartOffersToBringTheOldFolder();
    void programsWriteIntoTheFolderGiven_data();
    void programsWriteIntoTheFolderGiven();
};

// The word in "how" selects the set-up in folderIsChosen; the row names are only for the test
// report.
void TestSiteFolder::folderIsChosen_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");  // relative to the test's folder
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("fresh");
    // The program's own folder is never reported as fresh, as there is no new data folder to bring
    // files into.
    QTest::newRow("portable: a writable program folder") << "portable" << "program" << false << false;
    QTest::newRow("installed: a data folder in the home") << "installed" << "home/Kelvor/Voxen" << true << true;
    QTest::newRow("installed, used before") << "installed again" << "home/Kelvor/Voxen" << true << false;
    QTest::newRow("--folder DIR") << "--folder" << "site/room one" << false << true;
    // The program is installed here, yet the result says it is not: a folder given on the command
    // line wins over the installed data folder.
    QTest::newRow("--folder=DIR, installed") << "--folder=" << "site/room one" << false << true;
}

// Builds the program folder, the home and the arguments for one case, then checks all four parts
// of the answer: no error, the folder, and the two flags.
void TestSiteFolder::folderIsChosen() {
    QFETCH(QString, how);
    QFETCH(QString, expected);
    QFETCH(bool, installed);
    QFETCH(bool, fresh);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program")), home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(program);
    QDir().mkpath(home);
    QStringList arguments{QStringLiteral("Voxen")};
    // The program counts as installed when it runs from the installed folder. This starts as a
    // different folder, and the next line makes the two the same for the installed cases.
    QString installedFolder = dir.filePath(QStringLiteral("usr/bin"));
    if (how.startsWith(QStringLiteral("installed")) || how == QStringLiteral("--folder=")) installedFolder = program;
    // A settings file already in the data folder is what makes it count as used before.
    if (how == QStringLiteral("installed again")) write(dir.filePath(QStringLiteral("home/Kelvor/Voxen/Kelvor.ini")), "[x]\n");
    // Here the option and its value are two arguments; in the next case they are one, joined by an
    // equals sign. The space in the name must survive both.
    if (how == QStringLiteral("--folder")) arguments << QStringLiteral("--folder") << dir.filePath(QStringLiteral("site/room one"));
    if (how == QStringLiteral("--folder=")) arguments << QStringLiteral("--folder=") + dir.filePath(QStringLiteral("site/room one"));

    const SiteFolder site = chooseSiteFolder(arguments, program, QStringLiteral("Voxen"), installedFolder, home);
    QVERIFY2(site.error.isEmpty(), qPrintable(site.error));
    QCOMPARE(site.folder, slash(dir.filePath(expected)));
    // The folder must exist by now: for --folder and the first installed start nothing in the test
    // created it.
    QVERIFY(QFileInfo(site.folder).isDir());
    QCOMPARE(site.installed, installed);
    QCOMPARE(site.fresh, fresh);
}

// A path below an ordinary file cannot become a folder whatever rights the user has, so the
// failure does not depend on who runs the test.
void TestSiteFolder::aFolderThatCannotBeMadeIsSaid() {
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("a file")), "x");
    const SiteFolder site = chooseSiteFolder({QStringLiteral("Show"), QStringLiteral("--folder"), dir.filePath(QStringLiteral("a file/sub"))},
                                             dir.path(), QStringLiteral("Show"), QString(), dir.path());
    // Callers can tell failure by the empty folder, and the error text has to name the option that
    // may be used instead.
    QVERIFY(site.folder.isEmpty());
    QVERIFY2(site.error.startsWith(QStringLiteral("无法在文件夹“")) && site.error.contains(QStringLiteral("--folder")),
             qPrintable(site.error));
}

// The old folder holds settings, data, a key and a backup beside the program and one of its
// modules. Only the first four belong to the site and may be copied.
void TestSiteFolder::portableFilesAreBroughtIn() {
    QTemporaryDir old, data;
    write(old.filePath(QStringLiteral("Kelvor.ini")), "[Database]\nPassword=1\n");
    write(old.filePath(QStringLiteral("Data.mdb")), QByteArray(70000, 'd'));
    write(old.filePath(QStringLiteral("备份数据/20261214090000备份.zip")), "zip");
    write(old.filePath(QStringLiteral("Kelvor评分表公钥.pem")), "key");
    write(old.filePath(QStringLiteral("Kelvor")), "the program");
    write(old.filePath(QStringLiteral("libkelvor_sound.so")), "a module");
    // The result is compared as an ordered list. The backup folder appears as one entry, not file
    // by file.
    QCOMPARE(siteFilesIn(old.path()), (QStringList{QStringLiteral("Data.mdb"), QStringLiteral("Kelvor.ini"),
                                                   QStringLiteral("Kelvor评分表公钥.pem"), QStringLiteral("备份数据")}));

    // An empty string means success; otherwise the function returns the message to show.
    QCOMPARE(copySiteFiles(old.path(), data.path()), QString());
    QCOMPARE(readFile(data.filePath(QStringLiteral("Data.mdb"))), QByteArray(70000, 'd'));
    QCOMPARE(readFile(data.filePath(QStringLiteral("备份数据/20261214090000备份.zip"))), QByteArray("zip"));
    QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("Kelvor"))));
    QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("libkelvor_sound.so"))));
    // Nothing by this name may remain in the data folder once the copy is complete.
    QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral(".搬入中"))));
    QCOMPARE(readFile(old.filePath(QStringLiteral("Data.mdb"))), QByteArray(70000, 'd'));  // the originals stay
}

// Only Data.mdb exists on both sides. Kelvor.ini has no counterpart and could be copied, so its
// absence afterwards shows that a single clash stops the whole copy.
void TestSiteFolder::bringingInNeverOverwritesOrHalfWrites() {
    QTemporaryDir old, data, empty;
    write(old.filePath(QStringLiteral("Kelvor.ini")), "old");
    write(old.filePath(QStringLiteral("Data.mdb")), "old data");
    write(data.filePath(QStringLiteral("Data.mdb")), "new data");
    QCOMPARE(copySiteFiles(old.path(), data.path()), QStringLiteral("数据文件夹中已有“Data.mdb”，没有搬入任何文件（不覆盖已有的文件）。"));
    QCOMPARE(readFile(data.filePath(QStringLiteral("Data.mdb"))), QByteArray("new data"));
    QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("Kelvor.ini"))));
    QVERIFY(copySiteFiles(empty.path(), data.path()).contains(QStringLiteral("没有本程序的设置或数据文件")));
    // This folder contains Data.mdb, so the check for the same folder has to come before the one
    // for existing files, or the message would speak of a clash.
    QCOMPARE(copySiteFiles(data.path(), data.path()), QStringLiteral("这就是本程序现在的数据文件夹。"));
}

void TestSiteFolder::firstStartOffersToBringTheOldFolder() {
    QTemporaryDir old, data;
    write(old.filePath(QStringLiteral("Tikora.ini")), "[Tikora]\n");
    // An installed program at its first start: both flags are set, and this is the one combination
    // in which the offer is made.
    SiteFolder site{slash(data.path()), true, true, {}};
    // The answers are used in the order of the prompts: yes to the offer first, then the old
    // folder.
    Prompt::answerQuestion(true);
    Prompt::answerFileName(old.path());
    offerToMoveSiteFiles(nullptr, site, QStringLiteral("倒计时显示"));
    // A prompt that no answer was queued for would be listed here.
    QVERIFY(Prompt::unexpected().isEmpty());
    QVERIFY(Prompt::shownTexts().first().contains(QStringLiteral("倒计时显示的设置和数据将保存在数据文件夹")));
    QVERIFY(Prompt::shownTexts().last().startsWith(QStringLiteral("已把“")));
    QVERIFY(QFileInfo::exists(data.filePath(QStringLiteral("Tikora.ini"))));

    // Not offered for a portable folder, nor for a data folder used before.
    Prompt::clearShown();
    // Each call turns off one of the two flags, so each is shown to be enough to prevent the
    // offer. No answers are queued, as nothing may be asked.
    offerToMoveSiteFiles(nullptr, {slash(data.path()), false, true, {}}, QStringLiteral("倒计时显示"));
    offerToMoveSiteFiles(nullptr, {slash(data.path()), true, false, {}}, QStringLiteral("倒计时显示"));
    QVERIFY(Prompt::shown().isEmpty());
}

// The program paths come from macros set by the build. An empty "written" marks the two programs
// that need a database prepared before they start.
void TestSiteFolder::programsWriteIntoTheFolderGiven_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("firstWindow");
    QTest::addColumn<QString>("written");  // a file the program writes there at its start
    QTest::newRow("Kelvor") << QStringLiteral(KELVOR_KELVOR) << QStringLiteral("用户登录") << QString();
    QTest::newRow("Voxen") << QStringLiteral(KELVOR_VOXEN) << QStringLiteral("录分客户端") << QString();
    QTest::newRow("Tikora") << QStringLiteral(KELVOR_TIKORA) << QStringLiteral("倒计时显示") << QStringLiteral("Tikora.ini");
    QTest::newRow("Show") << QStringLiteral(KELVOR_SHOW) << QStringLiteral("考生面试成绩显示") << QStringLiteral("Show.ini");
}

// Each program started with --folder keeps its files there: Kelvor and
// Voxen open the Data.mdb found there (their first windows are the login
// and the room's own window, not the offers made without one), the screens
// write their INI files there.
void TestSiteFolder::programsWriteIntoTheFolderGiven() {
    QFETCH(QString, program);
    QFETCH(QString, firstWindow);
    QFETCH(QString, written);
    QTemporaryDir dir;
    // The space and the Chinese characters test that the folder's name passes through the command
    // line unchanged.
    const QString folder = dir.filePath(QStringLiteral("数据 文件夹"));
    QDir().mkpath(folder);
    if (written.isEmpty()) {
        // The password is read from the same folder the program will be given, so both sides
        // arrive at the same one.
        createScoreDatabase(QDir(folder).filePath(kDatabaseFileName), readSecuritySettings(folder).databasePassword,
                            QStringLiteral("测试"), QString());
        write(QDir(folder).filePath(QStringLiteral("Input.ini")), "[Client]\nServerAddress=127.0.0.1\nPairingKey=00\n");
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the programs open their windows without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Points the home at the temporary folder. A file written to the default place by mistake
    // lands where the last check looks, and the real home is left alone.
    env.insert(QStringLiteral("HOME"), dir.path());
    // Makes the program report its first window on standard error and then exit. Otherwise it
    // would wait for a user until the time limit.
    env.insert(QStringLiteral("KELVOR_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(program, {QStringLiteral("--folder"), folder});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QString said = QString::fromUtf8(p.readAllStandardError());
    // The title tells which way the program went at its start; on failure the whole output is
    // printed.
    QVERIFY2(said.contains(QStringLiteral("shown: ") + firstWindow), qPrintable(said));
    if (!written.isEmpty()) QVERIFY(QFileInfo::exists(QDir(folder).filePath(written)));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Kelvor"))));  // nothing in the home's data folder
}

QTEST_MAIN(TestSiteFolder)
#include "tst_site_folder.moc"
