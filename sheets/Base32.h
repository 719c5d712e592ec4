#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kelvor {

// Crockford's base 32 (digits and the letters but I, L, O and U), as the
// printed codes of signed sheets and records use it: five bits a character,
// the last character's unused bits zero.
QString crockfordBase32(const QByteArray& bytes);
// Strict: only whole codes of those characters (upper case); the bits past
// the last byte must be zero. Nothing otherwise.
std::optional<QByteArray> fromCrockfordBase32(const QString& text);

}  // namespace kelvor
