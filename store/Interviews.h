#pragma once

#include <QString>
#include <QVector>
#include <optional>

namespace kelvor {

class Database;

struct InterviewInfo {
    QString code;
    QString name;
    int interviewPercent = 0;
    int writtenPercent = 0;
};

// Every interview of the file, newest first (by code).
QVector<InterviewInfo> loadInterviews(Database& db);

// One interview by its code; empty when the file has no such interview.
std::optional<InterviewInfo> findInterview(Database& db, const QString& code);

}  // namespace kelvor
