#include "links/Settings.h"

#include "links/IniFile.h"

#include <QDir>

namespace kelvor {

SecuritySettings readSecuritySettings(const QString& programFolder) {
    const IniFile ini(QDir(programFolder).filePath(kSettingsFileName));
    const QString section = QStringLiteral("Security");
    return {ini.value(section, QStringLiteral("DatabasePassword"), QStringLiteral("qzrt-#314!BoxWL^2Hy")),
            ini.value(section, QStringLiteral("ArchivePassword"), QStringLiteral("R2041kwp5173Mqd"))};
}

}  // namespace kelvor
