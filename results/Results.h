#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace kelvor {

class Database;

enum class ResultsDisplay {
    JudgeTotals = 0,    // 按评委打分的总分平均分显示
    StructureItems = 1  // 按面试结构的单项分总分显示
};

// Every candidate of an interview in one table: subject, number, name,
// written mark, one column per judge (or structure item), the results and
// ranks of the chosen display, the room, the raw result, the admission number
// (准考证号) and the record number last (备注).
struct ResultsTable {
    QStringList fields;  // unique column names, used as Grid.ini keys
    QStringList titles;  // column titles
    QVector<QVector<QVariant>> rows;
    int markColumns = 0;  // the judge or item columns, starting at column 4
};

// The placeholder of a judge or item column for which a candidate has no mark row.
inline constexpr double kNoMarkPlaceholder = 0.001;

// Loads the results. A candidate's marks fill its judge (item) columns by
// position: the k-th mark row fills the k-th column; a candidate without any
// mark row shows 0 everywhere, one with fewer rows keeps the placeholder.
ResultsTable loadResultsTable(Database& db, const QString& code, ResultsDisplay display);

// The load's two queries (the interview code bound to every parameter): the
// candidates' rows in roster order, and every mark in candidate order.
QString resultsRowsQuery(ResultsDisplay display);
QString resultsMarksQuery(ResultsDisplay display);

}  // namespace kelvor
