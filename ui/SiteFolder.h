#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kelvor {

// Where a program keeps its site's files: its INI files, Data.mdb, backups
// and logs.
//  - `--folder DIR` (or `--folder=DIR`) on the command line: DIR, made if missing.
//  - The portable way: a program folder this user can write into, and that
//    is not the folder the program was installed into, holds them, as always.
//  - Installed (the program folder is the installed one, lies under /usr,
//    or is not writable):
//    a data folder of the site's own, `<home>/Kelvor/<program>/`.
struct SiteFolder {
    QString folder;      // ends with a separator; empty when `error` is set
    bool installed = false;  // the data folder of an installed program
    bool fresh = false;      // made just now: it held nothing of the program's
    QString error;       // Chinese, for a folder that cannot be made or written
};

// `installedFolder`: the folder the packages install the programs into
// (compared with the program's own folder); `home`: the user's home.
SiteFolder chooseSiteFolder(const QStringList& arguments, const QString& programFolder, const QString& programName,
                            const QString& installedFolder, const QString& home);

// The choice for the running program (its arguments, folder and name, the
// packages' /usr/bin and the user's home).
SiteFolder siteFolderOfThisProgram();

// The files of a site in a folder (INI files, databases, backup and log
// folders): everything but the programs and their libraries.
QStringList siteFilesIn(const QString& folder);

// Copies the site's files of `from` into `to` (the originals are kept).
// All or nothing: on any failure nothing is left in `to`, and the Chinese
// reason is returned; empty on success. A file `to` already has is not
// overwritten (refused, naming it).
QString copySiteFiles(const QString& from, const QString& to);

// On a data folder made just now: offers to bring a portable folder's
// files in (asks whether the program was used in another folder before, lets
// the user choose it, copies, and says what was done).
void offerToMoveSiteFiles(QWidget* parent, const SiteFolder& site, const QString& programTitle);

}  // namespace kelvor
