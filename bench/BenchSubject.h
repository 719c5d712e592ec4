#pragma once

#include "store/Database.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <memory>
#include <string>

namespace kelvor::bench {

inline const QString kBenchKey = QStringLiteral("bench-key");

// A real Data.mdb in a temporary folder holding one interview with one
// subject ("甲") of `size` candidates, every one of them already marked by
// every judge on every item, and ranked.
struct Subject {
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    QString code;
    QStringList records;
    int judges = 7;
    QVector<int> weights;
    QRandomGenerator random{42};
    QString path() const;
};

// One subject per (name, size), built on first use and kept for the run, so
// that one benchmark's saves do not shape another's.
Subject& subjectOf(const std::string& name, int size, int judges = 7, QVector<int> weights = {20, 20, 15, 15, 15, 15});

// Marks for every judge and item, drawn from `random` (5.0 to 9.9).
QVector<QStringList> randomMarks(const Subject& s, QRandomGenerator& random);

// Current resident memory ("VmRSS:") or its peak ("VmHWM:") of this
// process, in kB.
qint64 memoryKb(const char* field);

// The journal as it stands: its rows and the bytes their two snapshots hold.
struct JournalWeight {
    qint64 rows = 0;
    qint64 bytes = 0;
};
JournalWeight journalWeight(Database& db);

}  // namespace kelvor::bench
