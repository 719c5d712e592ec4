#pragma once

#include "store/Database.h"

#include <QString>
#include <functional>
#include <memory>

namespace kelvor {

inline const QString kDatabaseFileName = QStringLiteral("Data.mdb");

// Opens an existing score database and checks its schema version.
// Throws DbError: Missing, NotADatabase (wrong password / foreign file), Refused, Engine.
std::unique_ptr<Database> openScoreDatabase(const QString& path, const QString& key);

// Opens the score database on a server (made by createScoreDatabase).
std::unique_ptr<Database> openScoreDatabase(const ServerLocation& server);

// Gives the connection a page cache as large as the file and a quarter
// (at least `atLeastKb`, 2 to 128 MB); openScoreDatabase does it once, work
// that may follow the file's growth does it again.
void sizePageCache(Database& db, qint64 atLeastKb = 0);

// Writes a new score database at `path` (which must not exist): every table,
// then what `fill` writes, in one transaction; the file is built beside its
// final name and moved into place only when complete.
void writeNewScoreFile(const QString& path, const QString& key, const std::function<void(Database&)>& fill);

// Writes a new, empty score database at `path` (which must not exist): all
// tables, the organisation in 使用单位 and the login password's hash. The
// file is built beside its final name and moved into place only when
// complete, so a failure leaves no half-made database behind.
void createScoreDatabase(const QString& path, const QString& key, const QString& organisation,
                         const QString& loginPassword);

// Makes the tables of a score database in an empty database on a server,
// in one transaction (the database and its login exist already).
void createScoreDatabase(const ServerLocation& server, const QString& organisation, const QString& loginPassword);

// The organisation in the first row of 使用单位 (empty when none).
QString organisationName(Database& db);

}  // namespace kelvor
