#pragma once

#include <QString>

class QApplication;

namespace kelvor {

// What every program does before its first window: Qt's own Chinese texts
// (确定/取消/是/否 in standard buttons and dialogs), a CJK font, and the
// application name from the program file's name.
void setUpChineseUi(QApplication& app);

// `folder` in the system's separators, cleaned, ending with a separator.
QString folderWithSeparator(const QString& folder);
// The folder of the running program, ending with a separator.
QString programFolder();
// The system's temporary folder, ending with a separator.
QString temporaryFolder();

// The sheet and log font: 仿宋_GB2312 where installed, otherwise a CJK serif.
QString fangsongFamily();
// The grids' font: 宋体 where installed, otherwise a CJK serif (empty: the default).
QString songtiFamily();

}  // namespace kelvor
