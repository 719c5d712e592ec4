#pragma once

#include <QString>

namespace kelvor {

// Kelvor.ini in a program folder, section Security: the database and the
// archive passwords. Absent keys give the documented values. The values are
// never logged or shown.
struct SecuritySettings {
    QString databasePassword;
    QString archivePassword;
};

inline const QString kSettingsFileName = QStringLiteral("Kelvor.ini");

SecuritySettings readSecuritySettings(const QString& programFolder);

}  // namespace kelvor
