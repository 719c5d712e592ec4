#pragma once

#include <QByteArray>
#include <QString>

namespace kelvor {

// The code page of the peers' wire texts and of the INI files (GBK, code page 936).
QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& bytes);

}  // namespace kelvor
