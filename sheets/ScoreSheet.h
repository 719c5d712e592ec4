#pragma once

#include "ui/SheetModel.h"

#include <QDate>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

namespace kelvor {

class Database;

// The three ways a candidate's score sheet is printed.
enum class PrintMode {
    TotalMarks,  // summary sheet with each judge's total (landscape)
    SingleItem,  // summary sheet with each judge's mark for one structure item (landscape)
    FullDetail   // detail sheet with every structure mark (portrait)
};

// Everything one score sheet shows, read before the layout so that the
// layout itself is a pure function.
struct ScoreSheetInput {
    QString interviewName;
    QString subject;
    QString candidateNumber;  // 序号 as shown in the candidate box
    QDate printDate;

    // The marks grid as shown: row 0 the headings, column 0 the judge numbers.
    QVector<QStringList> grid;

    struct JudgeMark {
        int number = 0;   // 评委序号
        QVariant total;   // 面试总分
    };
    QVector<JudgeMark> judgeMarks;  // the candidate's 考官打分 rows by 评委序号

    struct Results {
        QVariant highest, lowest, finalMark, structureMark;
    };
    std::optional<Results> results;  // the candidate's 考生得分 row

    struct ItemResult {
        QVariant highest, lowest, finalMark;
        QVector<QVariant> judgeMarks;  // judge-mark columns 1..J
    };
    QVector<ItemResult> items;  // the candidate's 结构得分 rows in stored order

    struct Judge {
        int number = 0;
        QString name;
    };
    QVector<Judge> judges;  // the interview's judges by 序号

    // The seal at the sheet's foot (sheets/SheetSealing): the signed figures
    // in words, the printed code, the QR code's text and how to check it.
    struct Seal {
        QString figures;
        QString code;
        QString qrText;
        QString howToCheck;
    };
    std::optional<Seal> seal;
};

// Reads the database part of a sheet's input for one candidate.
void readScoreSheetData(Database& db, const QString& code, const QString& record, ScoreSheetInput* input);

// The sheet title: interview name + "评分统分表（" + subject (+ "-" + item) + "）".
QString sheetTitle(const QString& interviewName, const QString& subject, const QString& itemName = QString());

// "YYYY年m月D日" followed by one space.
QString sheetDate(const QDate& date);

// The summary sheet (total-mark mode, or single-item mode with the chosen
// item at 1-based position `item` and its name).
SheetModel summarySheet(const ScoreSheetInput& input, PrintMode mode, int item = 0,
                        const QString& itemName = QString());
// The detail sheet with every judge's structure marks.
SheetModel detailSheet(const ScoreSheetInput& input);

// The sheet of a print mode.
SheetModel scoreSheet(const ScoreSheetInput& input, PrintMode mode, int item = 0, const QString& itemName = QString());

}  // namespace kelvor
