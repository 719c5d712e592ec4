#pragma once

#include "scoring/Journal.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kelvor {

// How journal rows are chained. A row's chain value covers its fields and
// the previous row's value. Rows written without a site key carry the
// SHA-256 of that text (64 hex digits); rows written with one carry
// "K", the key's id (8 hex digits), ":" and the HMAC-SHA256 under the key,
// so a keyed row cannot be remade by anyone without the key, and the first
// keyed row shows where the keyed part of the journal begins.

// What the first row chains onto.
inline const QString kJournalGenesis(64, QLatin1Char('0'));

// The chain value of a row under `key` (empty: unkeyed). Throws DbError
// when OpenSSL fails.
QString chainValue(const JournalRow& row, const QByteArray& key);

// The id of a key: the first 8 hex digits of the SHA-256 of
// "Kelvor journal key" and the key. Empty for an empty key.
QString journalKeyId(const QByteArray& key);

bool isKeyedChainValue(const QString& value);
// The key id a keyed value names; empty for an unkeyed one.
QString keyIdOfChainValue(const QString& value);

// The journal's head as printed on a sheet and written into archives and
// backups: the last row's sequence number and the first 16 hex digits of
// its digest (the part after the key id). Text form "<sequence>-<16 hex>";
// an empty journal's head is "0-0000000000000000".
struct JournalHead {
    qint64 sequence = 0;
    QString digest;  // 16 lower-case hex digits

    QString text() const;
    bool operator==(const JournalHead& other) const { return sequence == other.sequence && digest == other.digest; }
};

// The head a row's chain value gives.
JournalHead headOf(qint64 sequence, const QString& chainValue);
// Reads a head as typed or printed (blanks ignored, any case); nothing when
// it is not one.
std::optional<JournalHead> parseJournalHead(const QString& text);

}  // namespace kelvor
