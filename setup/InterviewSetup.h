#pragma once

#include "scoring/Journal.h"

#include <QString>
#include <functional>
#include <QVector>

namespace kelvor {

class Clock;
class Database;

// The rules of the interview setup tab. Refusals throw DbError (Refused)
// carrying the sentence to show; engine errors throw DbError (Engine).

struct StructureItem {
    int number = 0;  // 序号
    QString name;    // 显示名称
    int weight = 0;  // 占分比
};

QVector<StructureItem> loadStructureItems(Database& db, const QString& code);

// Adds an interview (the trimmed name must not be empty) and returns its
// code: the creation time, moved on by a second when an interview of the
// same second exists, so that two quick adds never collide.
QString addInterview(Database& db, const Clock& clock, const QString& name, int interviewPercent,
                     int writtenPercent);

// Removes the interview and every row of its data, in one transaction.
void deleteInterview(Database& db, const QString& code, const ChangeSource& change);

// Corrects an interview's name and percentages and tallies every marked
// candidate of it again with them, journalling each changed candidate, all
// in one transaction. Refuses an empty or taken name and percentages that
// are both 0.
void modifyInterview(Database& db, const QString& code, const QString& name, int interviewPercent,
                     int writtenPercent, const ChangeSource& change);

// True once any candidate of the interview has a structure total.
bool structureLocked(Database& db, const QString& code);

// "增加修改": changes the item with this number (its name may become any
// text), or adds a new item when none has it.
// `acceptTotal` is asked, before anything is written, when the items'
// shares would add up to more than 100; false leaves everything as it was.
void saveStructureItem(Database& db, const QString& code, int number, const QString& name, int weight,
                       const std::function<bool(int)>& acceptTotal = {});
// "删除结构"
void deleteStructureItem(Database& db, const QString& code, int number);
// Throws the refusal deleteStructureItem would give, before anything is asked.
void checkStructureItemDeletable(Database& db, const QString& code);

}  // namespace kelvor
