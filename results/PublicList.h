#pragma once

#include "results/Results.h"
#include "ui/SheetPrinting.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace kelvor {

class Database;

// "成绩公示名单": what the office publishes, post by post: 准考证号, 姓名,
// 职位, 笔试, 面试, 总成绩, 排名, each post's candidates by rank (then
// admission number), those not ranked yet last with no rank. 身份证号 and
// the judges' marks are never in it.

struct PublicListPost {
    QString subject;
    QVector<QStringList> rows;  // the columns of publicListHeadings()
};

QStringList publicListHeadings();

// The posts in pinyin order, from the results of the chosen display
// (judges' totals or structure items).
QVector<PublicListPost> publicList(Database& db, const QString& code, ResultsDisplay display);

// One worksheet per post; replaced only when complete. Throws DbError.
void writePublicListWorkbook(const QString& path, const QVector<PublicListPost>& posts);

// A4 upright pages: each post starts on a page of its own under the title
// "<interview>成绩公示名单", 35 candidates a page.
SheetPrintJob publicListJob(const QString& interviewName, const QVector<PublicListPost>& posts);

}  // namespace kelvor
