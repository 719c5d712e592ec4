#pragma once

#include <QString>
#include <QVector>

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

}  // namespace kelvor
