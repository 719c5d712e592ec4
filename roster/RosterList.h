#pragma once

#include <QByteArray>
#include <QString>
#include <QPoint>
#include <QSet>
#include <QStringList>
#include <QVector>

namespace kelvor {

// A roster as the recruitment system gives it: a spreadsheet or CSV file
// with a heading row, in its own column order and headings. Each column is
// mapped to one of Kelvor's fields (or to none); the usual headings are
// recognised by themselves and the user corrects the rest.
enum class RosterField {
    None,
    AdmissionNumber,  // 准考证号
    Name,             // 姓名
    Sex,              // 性别
    Unit,             // 报考单位
    Subject,          // 考试科目 (the post applied for)
    PostCode,         // 职位代码
    WrittenMark,      // 笔试得分
    Room,             // 考场
    Number,           // 序号 (drawn or given order)
    IdNumber,         // 身份证号 (kept only when the user asks)
    RecordNumber,     // 系统编号 (Kelvor's own template)
};

// The field's name as the mapping shows it ("准考证号", …; "（不导入）" for None).
QString rosterFieldName(RosterField field);
// Every field a column may be mapped to, None first, in the order the mapping lists them.
const QVector<RosterField>& rosterFields();

// The field a heading names: 准考证号/考号/准考号, 姓名, 性别, 报考单位/招录机关/
// 用人单位, 报考职位/职位名称/岗位/岗位名称/考试科目, 职位代码/岗位代码,
// 笔试成绩/笔试总成绩/笔试得分, 考场, 抽签号/面试序号/序号, 身份证号/身份证号码,
// 系统编号; blanks, full-width spaces and a trailing colon are ignored. None
// when it names none.
RosterField fieldOfHeading(const QString& heading);

// The fields the headings name, each field taken by its first column only.
QVector<RosterField> recognisedMapping(const QStringList& headings);

// A key for lists of the same shape (the same headings in the same order),
// under which a corrected mapping is remembered.
QString rosterListShape(const QStringList& headings);
// A mapping as remembered ("准考证号,姓名,,考试科目,…", one name per column,
// empty for None) and back; a remembered mapping of another width reads as
// nothing.
QString mappingText(const QVector<RosterField>& mapping);
QVector<RosterField> mappingFromText(const QString& text, qsizetype columns);

// What keeps a mapping from being used, in Chinese, one line each: 姓名 and
// 考试科目 unmapped, a field mapped from two columns.
QStringList mappingProblems(const QVector<RosterField>& mapping);

// A CSV file's rows: UTF-8 (with or without its byte-order mark) when the
// bytes are valid UTF-8, else GBK (as Chinese spreadsheet programs save
// it); fields separated by commas, quoted fields may hold commas, quotes
// ("" for one) and line breaks; a line break is \r\n or \n. Blank rows are
// dropped.
QVector<QStringList> readCsvRows(const QByteArray& bytes);

// A list file's rows: a .csv as above, bounded like a workbook; any other
// as a workbook (readWorkbook, which fills `computed`). Throws DbError.
QVector<QStringList> readListFile(const QString& path, QSet<QPoint>* computed = nullptr);

}  // namespace kelvor
