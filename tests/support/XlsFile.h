#pragma once

#include <QProcess>
#include <QString>

namespace kelvor::test {

// Writes an .xls workbook with Python's xlwt (python3-xlwt) from a script
// body that fills `b` (an xlwt.Workbook) and saves it to sys.argv[1].
inline bool writeXls(const QString& path, const QString& body) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys, xlwt\nb = xlwt.Workbook(encoding='utf-8')\n") + body +
                                            QStringLiteral("\nb.save(sys.argv[1])\n"),
                  path});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

}  // namespace kelvor::test
