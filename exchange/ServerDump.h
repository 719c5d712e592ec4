#pragma once

#include "store/ServerLocation.h"

#include <QString>

namespace kelvor {

class Clock;

// Backs a database server's score database up with PostgreSQL's own tool:
// `pg_dump -Fc` into 备份数据/yyyyMMddhhmmss服务器备份.dump in the program
// folder (restored with pg_restore, README). The connection goes through
// the environment, so the password is on no command line. Written beside
// its name and moved into place when whole; returns the file's name.
// Throws DbError (Refused) with a Chinese message when pg_dump is missing,
// fails or runs over `timeoutMs`.
QString dumpServerDatabase(const ServerLocation& server, const QString& programFolder, const Clock& clock,
                           int timeoutMs = 30 * 60 * 1000);

}  // namespace kelvor
