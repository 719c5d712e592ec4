#pragma once

#include "scoring/JournalChain.h"

#include <QString>
#include <optional>

namespace kelvor {

class Database;

// Every exchange archive and backup carries the journal's head as it stood
// when it was written, in the entry "记录头.txt", so the journal can later be
// checked against it ("核对修改记录"): one cut short or rewritten no longer
// reaches the head.
inline const QString kJournalHeadFileName = QStringLiteral("记录头.txt");

// Writes "记录头.txt" with the database's journal head into `folder`;
// returns its path. Throws DbError when it cannot be written.
QString writeJournalHeadFile(Database& db, const QString& folder);

// The head an archive carries; nothing for an archive written before heads
// were. Throws DbError (Refused) for a broken archive or a wrong password.
std::optional<JournalHead> readArchiveJournalHead(const QString& archive, const QString& password);

}  // namespace kelvor
