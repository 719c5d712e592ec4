#pragma once

#include "sheets/ScoreSheet.h"
#include "sheets/SheetSeal.h"

#include <QDateTime>

namespace kelvor {

class Database;

// The seal of one candidate's sheet as it is printed now: the figures the
// sheet shows (each judge's mark as printed in the chosen mode), the stored
// results, the time, the journal's head and the whole printed table, signed with the site's key
// (`seed`; empty: the sheet is sealed without a signature and says so).
SealedSheet sealOfSheet(Database& db, const QString& code, const QString& record, const ScoreSheetInput& input,
                        PrintMode mode, int item, const QDateTime& printedAt, const QByteArray& seed);

// The seal's lines for the sheet's foot; `publicKey` (sealPublicKey of the
// seed that signed it) is named by its fingerprint.
ScoreSheetInput::Seal sealLines(const SealedSheet& sheet, const QByteArray& publicKey);

// The seal of a candidate's stored figures now, for comparing with a sheet's
// (interview name, subject and number as the sheet names them); nothing when
// the database has no such candidate.
std::optional<SealedSheet> storedSealFields(Database& db, const SealedSheet& printed);

}  // namespace kelvor
