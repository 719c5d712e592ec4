#pragma once

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

class Clock;
class Database;

// Builders for sample interviews: the demo database, the benchmarks and the
// tests fill databases through them. Each call is one transaction.
namespace demo {

struct Item {
    QString name;
    int weight;
};

// Adds an interview created at `createdAt` with its structure items; returns its code.
QString addInterview(Database& db, const QDateTime& createdAt, const QString& name, int interviewPercent,
                     int writtenPercent, const QVector<Item>& items = {});
// Adds judges 1..count with the given names (empty names where the list runs out).
void addJudges(Database& db, const Clock& clock, const QString& code, int count,
               const QStringList& names = {});
// Adds candidates numbered 1..count of a subject with results rows holding
// their written marks; returns their record numbers in number order.
QStringList addCandidates(Database& db, const Clock& clock, const QString& code, const QString& subject,
                          int count, const QStringList& names = {}, const QVector<double>& writtenMarks = {});
// Gives a candidate a 考官打分 row for every judge of the interview that has none.
void addJudgeRows(Database& db, const QString& code, const QString& record);

// Fills an empty score database with a structured and an unstructured
// interview, judges, candidates in two subjects each, and their marks,
// every candidate saved through the real tally.
void fillDemoDatabase(Database& db, const Clock& clock);

}  // namespace demo
}  // namespace kelvor
