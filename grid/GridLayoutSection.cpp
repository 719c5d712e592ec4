#include "grid/GridLayoutSection.h"

#include "links/IniFile.h"

#include <QDir>

namespace kelvor {

bool GridLayoutSection(const QString& programFolder, bool erase, const QString& section) {
    IniFile ini(QDir(programFolder).filePath(kGridIniFileName));
    return erase ? ini.removeSection(section) : ini.hasSection(section);
}

QString judgeLayoutSection(const QString& interviewCode) { return QStringLiteral("DBGridEh1") + interviewCode; }

QString structureLayoutSection(const QString& interviewCode) {
    return QStringLiteral("DBGridEh1JG") + interviewCode;
}

}  // namespace kelvor
