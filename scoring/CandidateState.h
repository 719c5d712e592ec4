#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <array>
#include <utility>

namespace kelvor {

class Database;

// One table's rows of a candidate as read: the columns in the order a JSON
// object keeps its keys (without the columns that say whose the rows are),
// each row's values in that order (an invalid QVariant for SQL null).
struct StateTable {
    QStringList columns;
    QVector<QVector<QVariant>> rows;
};

// A candidate's marks and results as they stand: its item rows (结构得分,
// without their ids, which the tally renews on every save), its judge rows
// (考官打分) and its results row (考生得分), in that order. What a journal
// row keeps of a change is worked out from two of these directly, without
// writing and reading the JSON of whole snapshots in between.
struct CandidateState {
    std::array<StateTable, 3> tables;

    // The whole snapshot (candidateSnapshot's text).
    QString snapshotText() const;
    // Equal states give equal snapshot texts, and only they.
    bool sameAs(const CandidateState& other) const;
};

// The table names in the order of CandidateState::tables.
const std::array<QString, 3>& candidateStateTables();

// The states of one candidate (`record`), or of every candidate of `wanted`
// in the interview, reading each table once.
CandidateState readCandidateState(Database& db, const QString& interviewCode, const QString& recordNumber);
QHash<QString, CandidateState> readCandidateStates(Database& db, const QString& interviewCode,
                                                   const QSet<QString>& recordNumbers);

// What a journal row stores of a change, (before, after), the same texts
// compactChange makes of the two snapshots; a null pointer stands for no
// state (a candidate added or deleted), which stays an empty text.
std::pair<QString, QString> compactStateChange(const CandidateState* before, const CandidateState* after);

}  // namespace kelvor
