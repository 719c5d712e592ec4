#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

class Database;

// What the score-entry grid shows for one candidate: result boxes, the
// headings with the item weights, and one row per judge.
struct MarksSheet {
    QString written;   // 笔试得分
    QString rank;      // 排名
    QString finalMark; // 最后得分
    QString highest;   // 最高分
    QString lowest;    // 最低分
    QString structureMark;  // 结构得分
    QStringList headings;      // "评委序号", "面试总分", then item name + "(" + weight + "%)"
    QStringList itemNames;
    QVector<int> itemWeights;
    QVector<int> judgeNumbers;       // ascending 评委序号
    QVector<QStringList> rows;       // per judge: 面试总分, then the item marks, as plain text
    qint64 lastChange = 0;           // the candidate's newest journal row when read (0: none)
};

struct CandidateEntry {
    int number = 0;  // 序号
    QString record;  // 自动编号
};

// The interview's candidate subjects, sorted.
QStringList loadCandidateSubjects(Database& db, const QString& code);
// The candidates of one subject by number.
QVector<CandidateEntry> loadSubjectCandidates(Database& db, const QString& code, const QString& subject);

// Gives the candidate a mark row for every judge of the interview that has
// none yet (one transaction), then loads the sheet.
MarksSheet OpenCandidateMarks(Database& db, const QString& code, const QString& record);
MarksSheet loadMarksSheet(Database& db, const QString& code, const QString& record);

}  // namespace kelvor
