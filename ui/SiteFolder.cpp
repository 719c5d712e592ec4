#include "ui/SiteFolder.h"

#include "ui/Prompt.h"
#include "ui/UiSetup.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace kelvor {

namespace {

bool writable(const QString& folder) {
    // Tried by writing, not by permission bits: a read-only mount or an
    // access list says no only when asked.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".kelvor-probe-XXXXXX")));
    return probe.open();
}

QString folderArgument(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--folder") && i + 1 < arguments.size()) return arguments[i + 1];
        if (arguments[i].startsWith(QStringLiteral("--folder="))) return arguments[i].mid(9);
    }
    return {};
}

bool samePlace(const QString& a, const QString& b) {
    const QString x = QFileInfo(a).canonicalFilePath(), y = QFileInfo(b).canonicalFilePath();
    return !x.isEmpty() && x == y;
}

// The names of what a program keeps beside itself: its INI files, the
// database, the signing key's public half, backups, logs.
bool isSiteFile(const QFileInfo& f) {
    if (f.isDir()) return f.fileName() == QStringLiteral("备份数据") || f.fileName() == QStringLiteral("日志");
    const QString suffix = f.suffix().toLower();
    return suffix == QStringLiteral("ini") || suffix == QStringLiteral("mdb") || suffix == QStringLiteral("pem") ||
           suffix == QStringLiteral("log");
}

}  // namespace

SiteFolder chooseSiteFolder(const QStringList& arguments, const QString& programFolder, const QString& programName,
                            const QString& installedFolder, const QString& home) {
    SiteFolder site;
    QString folder = folderArgument(arguments);
    if (folder.isEmpty()) {
        // A program under /usr (installed by a package, or by hand into
        // /usr/local) never keeps files beside itself, even run as root.
        const QString canonical = QFileInfo(programFolder).canonicalFilePath();
        const bool installed = samePlace(programFolder, installedFolder) ||
                               canonical.startsWith(QStringLiteral("/usr/")) || !writable(programFolder);
        if (!installed) {
            site.folder = folderWithSeparator(programFolder);
            return site;
        }
        site.installed = true;
        folder = QDir(home).filePath(QStringLiteral("Kelvor/") + programName);
    }
    site.fresh = !QFileInfo::exists(folder) || siteFilesIn(folder).isEmpty();
    if (!QDir().mkpath(folder) || !writable(folder)) {
        site.error = QStringLiteral("无法在文件夹“%1”中保存文件（没有权限或磁盘已满），请用 --folder 指定另一个文件夹。")
                         .arg(QDir::toNativeSeparators(folder));
        return site;
    }
    site.folder = folderWithSeparator(QFileInfo(folder).absoluteFilePath());
    return site;
}

SiteFolder siteFolderOfThisProgram() {
    return chooseSiteFolder(QApplication::arguments(), QApplication::applicationDirPath(),
                            QFileInfo(QApplication::applicationFilePath()).completeBaseName(),
                            QStringLiteral(KELVOR_INSTALLED_BIN_DIR), QDir::homePath());
}

QStringList siteFilesIn(const QString& folder) {
    QStringList names;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& f : entries)
        if (isSiteFile(f)) names << f.fileName();
    return names;
}

QString copySiteFiles(const QString& from, const QString& to) {
    if (samePlace(from, to)) return QStringLiteral("这就是本程序现在的数据文件夹。");
    const QStringList names = siteFilesIn(from);
    if (names.isEmpty()) return QStringLiteral("文件夹“%1”中没有本程序的设置或数据文件。").arg(QDir::toNativeSeparators(from));
    for (const QString& name : names)
        if (QFileInfo::exists(QDir(to).filePath(name)))
            return QStringLiteral("数据文件夹中已有“%1”，没有搬入任何文件（不覆盖已有的文件）。").arg(name);
    // Everything is copied under a staging folder first and put in place by
    // renames, so a full disk or an unreadable file leaves nothing behind.
    QDir target(to);
    const QString staging = QStringLiteral(".搬入中");
    QDir(target.filePath(staging)).removeRecursively();
    if (!target.mkpath(staging)) return QStringLiteral("无法在数据文件夹中写入文件。");
    const QDir stage(target.filePath(staging));
    auto fail = [&](const QString& what) {
        QDir(stage.path()).removeRecursively();
        return QStringLiteral("搬入失败（%1），数据文件夹中没有留下任何搬入的文件；原文件夹中的文件都还在。").arg(what);
    };
    for (const QString& name : names) {
        const QString source = QDir(from).filePath(name);
        if (QFileInfo(source).isDir()) {
            QDirIterator it(source, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            if (!stage.mkpath(name)) return fail(name);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString relative = QDir(from).relativeFilePath(path);
                const bool ok = it.fileInfo().isDir() ? stage.mkpath(relative) : QFile::copy(path, stage.filePath(relative));
                if (!ok) return fail(relative);
            }
        } else if (!QFile::copy(source, stage.filePath(name))) {
            return fail(name);
        }
    }
    QStringList placed;
    for (const QString& name : names) {
        if (!QDir().rename(stage.filePath(name), target.filePath(name))) {
            for (const QString& p : placed) {
                QFileInfo(target.filePath(p)).isDir() ? (void)QDir(target.filePath(p)).removeRecursively()
                                                     : (void)QFile::remove(target.filePath(p));
            }
            return fail(name);
        }
        placed << name;
    }
    QDir(stage.path()).removeRecursively();
    return {};
}

void offerToMoveSiteFiles(QWidget* parent, const SiteFolder& site, const QString& programTitle) {
    if (!site.installed || !site.fresh) return;
    const QString folder = QDir::toNativeSeparators(site.folder);
    if (!Prompt::question(parent, QStringLiteral("%1的设置和数据将保存在数据文件夹“%2”中。\n"
                                                 "以前是否在别的文件夹中（程序和数据放在一起的方式）使用过%1？\n"
                                                 "选“是”选择那个文件夹，把其中的设置和数据搬进来（原文件保留）。")
                                      .arg(programTitle, folder)))
        return;
    const QString from = Prompt::folderName(parent, QStringLiteral("选择以前的程序文件夹"), QDir::homePath());
    if (from.isEmpty()) return;
    const QString failure = copySiteFiles(from, site.folder);
    if (failure.isEmpty())
        Prompt::information(parent, QStringLiteral("已把“%1”中的设置和数据搬入“%2”。").arg(QDir::toNativeSeparators(from), folder));
    else
        Prompt::warning(parent, failure);
}

}  // namespace kelvor
