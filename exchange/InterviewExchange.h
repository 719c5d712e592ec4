#pragma once

#include "scoring/Journal.h"

#include "store/Interviews.h"

#include <QString>
#include <QVector>
#include <optional>

namespace kelvor {

class Clock;
class Database;

// Moving one subject's interview data from room to room in an exchange
// archive, and the backups and restore around an import. Refusals throw
// DbError (Refused) with the sentence to show.

struct StagingRow {
    qint64 id = 0;  // the staging table's own row number
    QString interviewName;
    QString subject;
    int number = 0;
    QString name;
};

// The staging list (导入导出) as shown to the user.
QVector<StagingRow> loadStagingList(Database& db);
void deleteStagingRow(Database& db, qint64 id);
void clearStagingList(Database& db);

// Fills the staging list with the candidates of one subject of an interview.
void FillExportList(Database& db, const QString& code, const QString& subject);

// Writes the exchange archive of the listed candidates; returns its file name
// (".zip" appended when the name lacks it). Uses and removes `exportFolder`.
// A candidate whose roster names no room is sent as interviewed in `room`
// (this room's name; empty: none).
QString ExportInterviewData(Database& db, const QString& code, const QString& subject, const QString& archive,
                            const QString& exportFolder, const QString& temporaryFolder, const QString& password,
                            const QString& room = QString());

// Unpacks an exchange archive into `importFolder` and lists its candidates.
void LoadImportArchive(Database& db, const QString& archive, const QString& importFolder,
                       const QString& temporaryFolder, const QString& password);

// The interview name and subject of the unpacked archive, for the question
// before the import; refuses when a needed file is missing.
struct ImportSubject {
    QString interviewName;
    QString subject;
};
ImportSubject readImportSubject(const QString& importFolder);

enum class ImportKind {
    ClearFirst = 1,       // 先清空数据后导入
    ReplaceOrAppend = 2   // 替换或追加式导入
};

// Merges the unpacked archive into the database in one transaction; only the
// candidates still in the staging list are taken. Returns the interview when
// it was new to this database.
// Each imported candidate whose marks or results changed is journalled as `change`.
std::optional<InterviewInfo> ImportInterviewData(Database& db, const QString& importFolder, ImportKind kind,
                                                 const ChangeSource& change);

// Packs Data.mdb into the backup folder as "yyyyMMddhhmmss备份.zip"; returns
// its file name. A server's database is packed as a Data.mdb under `databaseKey`.
QString BackupBeforeImport(Database& db, const QString& programFolder, const Clock& clock, const QString& password,
                           const QString& databaseKey);

// Replaces the database with the Data.mdb of a backup archive, after checking
// that it opens with the key; the connection is closed meanwhile and reopened.
void RestoreBackup(Database& db, const QString& key, const QString& archive, const QString& restoreFolder,
                   const QString& temporaryFolder, const QString& password);

}  // namespace kelvor
