#pragma once

#include <QString>
#include <QStringList>

namespace kelvor {

// Cuts a received text into fields at `delimiter`. A field that starts with
// a double quote runs to the next lone double quote (two in a row stand for
// one); any other field ends at the delimiter or at a character with code 0
// to 32. White space between fields is skipped; a delimiter at the very end
// adds a last, empty field.
QStringList splitDelimited(const QString& text, QChar delimiter);

}  // namespace kelvor
