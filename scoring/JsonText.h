#pragma once

#include <QByteArray>
#include <QVariant>

namespace kelvor {

// Appends the compact JSON text of one value exactly as QJsonDocument writes
// it: nulls, integers, finite doubles and texts written here (a save
// snapshots its candidate twice, and building JSON objects cost more than the
// save's own writes), anything else by Qt itself.
void appendJsonValue(QByteArray& out, const QVariant& value);

}  // namespace kelvor
