#pragma once

#include "store/Database.h"

#include <QString>

namespace kelvor {

// A score database copied whole between the engines: a server's into a
// Data.mdb (a backup, an archive, a site without network) and a Data.mdb's
// into a server (moving a site onto the server, restoring a backup).

// Writes every row of `from` into a new Data.mdb at `path` (which must not
// exist) under `key`. The file is built beside its name and moved into
// place when complete.
void writeScoreFile(Database& from, const QString& path, const QString& key);

// Replaces every row of `into` with those of `from`, in one transaction of
// `into`: the result is the other database as it stands, journal included.
void replaceScoreTables(Database& into, Database& from);

}  // namespace kelvor
