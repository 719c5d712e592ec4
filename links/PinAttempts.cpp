/*
 * Counts wrong PINs in the settings file and turns the count into a growing wait. Each method
 * reads the file afresh, so separate PinAttempts objects on the same folder share one count.
 */
#include "links/PinAttempts.h"

#include "links/IniFile.h"
#include "links/Settings.h"

#include <QDir>
#include <algorithm>

namespace kelvor {

namespace {

const QString kSection = QStringLiteral("Security");
const QString kFailures = QStringLiteral("PinFailures");
const QString kWaitUntil = QStringLiteral("PinWaitUntil");

}  // namespace

int PinAttempts::waitSeconds(const QDateTime& now) const {
    const IniFile ini(QDir(programFolder_).filePath(kSettingsFileName));
    const QDateTime until = QDateTime::fromString(ini.value(kSection, kWaitUntil), Qt::ISODate);
    // A missing or unreadable time counts as no wait.
    if (!until.isValid() || until <= now) return 0;
    // secsTo() drops fractions, so a wait with under a second left would come out as 0, which
    // means "try now"; it is raised to 1.
    return int(std::max<qint64>(1, now.secsTo(until)));
}

void PinAttempts::failed(const QDateTime& now) {
    IniFile ini(QDir(programFolder_).filePath(kSettingsFileName));
    // Missing, non-numeric or negative counts start again from zero.
    const int failures = std::max(0, ini.value(kSection, kFailures, QStringLiteral("0")).toInt()) + 1;
    QList<QPair<QString, QString>> values{{kFailures, QString::number(failures)}};
    if (failures >= kFreeTries) {
        // The fifth failure waits 30 s, the sixth 60, the eleventh 1920; the twelfth would be 3840
        // and is held to 3600. Capping the doublings at 10 keeps the shift within an int however
        // high the count grows.
        const int doublings = std::min(failures - kFreeTries, 10);
        const int wait = std::min(kLongestWaitSeconds, kFirstWaitSeconds << doublings);
        values.append({kWaitUntil, now.addSecs(wait).toString(Qt::ISODate)});
    }
    ini.setValues(kSection, values, false);
}

void PinAttempts::succeeded() {
    IniFile ini(QDir(programFolder_).filePath(kSettingsFileName));
    // With nothing stored, a right PIN leaves the file unwritten.
    if (ini.value(kSection, kFailures).isEmpty() && ini.value(kSection, kWaitUntil).isEmpty()) return;
    ini.setValues(kSection, {{kFailures, QString()}, {kWaitUntil, QString()}}, false);
}

// Throws before run() calls its work, so a try made during a wait is not counted.
void PinAttempts::refuseWhileWaiting(const QDateTime& now) const {
    if (const int wait = waitSeconds(now); wait > 0)
        throw DbError(QStringLiteral("PIN输错次数过多。") + waitText(wait), DbError::Kind::Refused);
}

QString PinAttempts::waitText(int seconds) {
    return QStringLiteral("请%1秒后再试。").arg(seconds);
}

}  // namespace kelvor
