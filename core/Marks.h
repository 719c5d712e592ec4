#pragma once

#include <QString>
#include <QVariant>

namespace kelvor {

// A mark as the database keeps it: the value of its "%.2f" text.
double roundMark(double value);

// Reads a typed or received mark: trimmed, then converted. A text that does
// not convert (or is not finite) counts as 0 and clears *ok.
double readMark(const QString& text, bool* ok = nullptr);

// The plain text of a stored mark: up to 15 significant digits, no trailing
// zeros (85.33, 85.3, 85). An empty (null) value gives an empty text.
QString markText(const QVariant& stored);
QString markText(double value);

}  // namespace kelvor
