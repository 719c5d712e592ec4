#pragma once

#include "scoring/JournalChain.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace kelvor {

class Database;

// A head written outside the file (on a score sheet, in an exchange archive
// or a backup) that the journal must still reach, and where it was found.
struct JournalAnchor {
    JournalHead head;
    QString where;  // "评分表", "数据包 2026-06-01.zip"
};

// What "核对修改记录" found.
struct JournalCheckResult {
    qint64 rows = 0;
    qint64 keyedFrom = 0;    // the first keyed row's sequence; 0: none
    int candidatesCompared = 0;
    std::optional<qint64> firstBroken;  // the first row that fails its chain
    QString brokenReason;
    qint64 unverifiedKeyedRows = 0;  // keyed under a key this program does not hold
    QStringList anchorFindings;      // each anchor the journal no longer reaches
    QStringList differences;         // stored marks and results that differ from the journal

    bool clean() const {
        return !firstBroken && unverifiedKeyedRows == 0 && anchorFindings.isEmpty() && differences.isEmpty();
    }
    // A Chinese report: what was checked, and every finding.
    QString report() const;
};

// Checks the whole journal with the connection's journal key: every row's
// link and chain value (unkeyed rows by SHA-256 up to the first keyed row,
// keyed rows by HMAC; an unkeyed row after a keyed one is a rewrite), each
// anchor (its row still there with the same digest), and each candidate's
// stored marks and results against the journal's last snapshot of it.
// Ranks are left out of that comparison (they move when another candidate
// of the subject is saved), as are judge rows without marks (every judge's
// row is made as a candidate is opened) and row numbers (an archive's rows
// keep another room's); a column one side lacks counts as empty.
// Without `compareStoredResults` only the chain and the anchors are checked
// (a sheet's verification compares its own candidate's figures itself).
JournalCheckResult checkJournal(Database& db, const QVector<JournalAnchor>& anchors = {},
                                bool compareStoredResults = true);

// The differences between a candidate's snapshot now and the journal's,
// each "表.列：现为…，修改记录为…"; empty when they agree.
QStringList snapshotDifferences(const QString& now, const QString& journalled);

}  // namespace kelvor
