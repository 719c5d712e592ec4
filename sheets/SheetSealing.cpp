/*
 * Builds the seal of a sheet being printed, turns a seal into the lines at the sheet's foot, and
 * gathers the same fields from the database to set beside a printed seal. sealOfSheet and
 * storedSealFields both go through judgeMarksOf and fillStoredFields, so marks are formatted alike
 * on both sides and can be compared as text. In sealOfSheet signing comes last: a field changed
 * after it would no longer agree with the signature.
 */
#include "sheets/SheetSealing.h"

#include "sheets/SheetContent.h"

#include "scoring/Journal.h"
#include "scoring/JournalChain.h"
#include "scoring/Marks.h"
#include "store/Database.h"
#include "store/Schema.h"

namespace kelvor {

namespace {

// With no AM/PM in the pattern, hh counts from 00 to 23.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Each judge's mark as the sheet prints it, by 评委序号, blank-separated; a
// judge without a mark is "-". One item's marks start with its name and "：".
QString judgeMarksOf(Database& db, const QString& code, const QString& record, const QString& itemName,
                     int itemPosition) {
    QStringList marks;
    if (itemName.isEmpty()) {
        Statement st = db.prepare(QStringLiteral(
            "select 面试总分 from 考官打分 where 面试代号=? and 考生序号=? order by 评委序号, 自动编号"));
        // A total of 0 counts as no mark here, while for a single item below only a null does, so
        // an item marked 0 keeps its mark.
        st.bind({code, record});
        while (st.next()) marks << (st.real(0) > 0 ? markText(st.value(0)) : QStringLiteral("-"));
        return marks.join(QLatin1Char(' '));
    }
    Statement judges = db.prepare(QStringLiteral("select count(*) from 评委考生 where 面试代号=? and 类别='评委'"));
    judges.bind({code});
    const int count = judges.next() ? int(std::min<qint64>(judges.integer(0), kJudgeMarkColumns)) : 0;
    QString columns;
    // Column names cannot be bound as parameters, so they are put into the query text. At least
    // one is named even when there are no judges, or the select would have no columns; the loop
    // over `count` then reads none.
    for (int j = 1; j <= std::max(count, 1); ++j) columns += (j > 1 ? QStringLiteral(", ") : QString()) + judgeMarkColumn(j);
    Statement items = db.prepare(
        QStringLiteral("select %1 from 结构得分 where 面试代号=? and 考生序号=? order by 自动编号").arg(columns));
    items.bind({code, record});
    // The query reads no item name: the nth row by 自动编号 stands for the nth item. `marks` is
    // refilled for each row, so with position 3 and just two rows, the second row's marks remain.
    for (int position = 1; items.next(); ++position) {
        marks.clear();
        for (int j = 0; j < count; ++j) marks << (items.isNull(j) ? QStringLiteral("-") : markText(items.value(j)));
        if (position >= itemPosition) break;  // fewer rows than the position: the last one, as the sheet does
    }
    return itemName + QStringLiteral("：") + marks.join(QLatin1Char(' '));
}

// Reads what the database holds now. A missing candidate or result row, or a null rank, gives
// empty fields and not an error; of several result rows the one with the lowest 编号 counts.
void fillStoredFields(Database& db, const QString& code, const QString& record, SealedSheet* sheet) {
    Statement who = db.prepare(QStringLiteral("select 姓名 from 评委考生 where 自动编号=?"));
    who.bind({record});
    sheet->setField(SealField::Name, who.next() ? who.text(0) : QString());
    Statement results = db.prepare(QStringLiteral(
        "select 最后得分, 笔试得分, 总成绩, 排名 from 考生得分 where 面试代号=? and 考生序号=? order by 编号 limit 1"));
    results.bind({code, record});
    const bool has = results.next();
    sheet->setField(SealField::InterviewMark, has ? markText(results.value(0)) : QString());
    sheet->setField(SealField::WrittenMark, has ? markText(results.value(1)) : QString());
    sheet->setField(SealField::WeightedMark, has ? markText(results.value(2)) : QString());
    sheet->setField(SealField::Rank, has && !results.isNull(3) ? QString::number(results.integer(3)) : QString());
}

}  // namespace

SealedSheet sealOfSheet(Database& db, const QString& code, const QString& record, const ScoreSheetInput& input,
                        PrintMode mode, int item, const QDateTime& printedAt, const QByteArray& seed) {
    SealedSheet sheet;
    sheet.setField(SealField::Interview, input.interviewName);
    sheet.setField(SealField::Subject, input.subject);
    sheet.setField(SealField::Number, input.candidateNumber);
    QString itemName;
    if (mode == PrintMode::SingleItem) {
        Statement names = db.prepare(QStringLiteral("select 显示名称 from 结构字段 where 面试代号=? order by 序号"));
        names.bind({code});
        // Stops at the item's position, or at the last name when there are fewer: item 5 of 3
        // takes the third, in step with how judgeMarksOf picks its row.
        for (int position = 1; names.next(); ++position) {
            itemName = names.text(0);
            if (position >= item) break;
        }
    }
    sheet.setField(SealField::JudgeMarks, judgeMarksOf(db, code, record, itemName, item));
    fillStoredFields(db, code, record, &sheet);
    sheet.setField(SealField::PrintTime, printedAt.toString(kTimeFormat));
    sheet.setField(SealField::JournalHead, currentJournalHead(db).text());
    const SheetContent content = printedContent(input, mode, item, itemName);
    sheet.setField(SealField::PrintedAs, printedAsText(content));
    sheet.setField(SealField::Table, tableText(content));
    // With no seed, or when signSeal refuses, the signature stays empty and sealLines prints the
    // sheet as unsigned.
    if (!seed.isEmpty()) signSeal(&sheet, seed);
    return sheet;
}

// Works from the seal alone, with no database, so compareSeenPage can set the same foot again from
// a seal it has read. The public key is used only for the fingerprint in the last line.
ScoreSheetInput::Seal sealLines(const SealedSheet& sheet, const QByteArray& publicKey) {
    // The table is printed above: its signed copy is carried by the codes only.
    QStringList parts;
    const QStringList names = sealFieldNames(sheet);
    for (int i = 0; i < names.size(); ++i)
        if (i != int(SealField::Table)) parts << names[i] + QStringLiteral("：") + sheet.fields.value(i);
    ScoreSheetInput::Seal seal;
    seal.figures = parts.join(QStringLiteral("｜"));
    // An unsigned sheet gets no QR text, and a notice in place of a code, since readSealCode would
    // refuse a code without a signature.
    if (sheet.signature.isEmpty()) {
        seal.code = QStringLiteral("（本机没有评分表签名密钥，此表未签名）");
        seal.howToCheck = QStringLiteral("未签名的评分表只能与数据库核对。");
        return seal;
    }
    seal.code = sealCodePrinted(sheet);
    seal.qrText = sealQrText(sheet);
    seal.howToCheck = QStringLiteral("用Kelvor的“核对评分表”或 kelvor-verify，凭本单位公布的公钥（指纹 %1）核对此表。")
                          .arg(sealKeyFingerprint(publicKey));
    return seal;
}

std::optional<SealedSheet> storedSealFields(Database& db, const SealedSheet& printed) {
    Statement where = db.prepare(QStringLiteral(
        "select k.面试代号, k.自动编号 from 评委考生 k join 面试名称 m on m.面试代号=k.面试代号 "
        "where m.面试名称=? and k.类别='考生' and k.考试科目=? and k.序号=? limit 1"));
    where.bind({printed.field(SealField::Interview), printed.field(SealField::Subject),
                printed.field(SealField::Number).toLongLong()});
    if (!where.next()) return std::nullopt;
    const QString code = where.text(0), record = where.text(1);
    // Starting from a copy, the interview, subject, number, print time, journal head, layout and
    // table keep their printed values; just the name, marks and rank are read anew, so only these
    // can differ from `printed`. The signature is cleared because it belongs to the printed
    // values.
    SealedSheet stored = printed;
    stored.signature.clear();
    const QString marks = printed.field(SealField::JudgeMarks);
    // judgeMarksOf puts "name：" before one item's marks and nothing before totals, so the colon
    // tells which kind was printed and gives the item's name back.
    const int colon = marks.indexOf(QStringLiteral("："));
    QString itemName;
    int position = 0;
    if (colon >= 0) {
        itemName = marks.left(colon);
        Statement names = db.prepare(QStringLiteral("select 显示名称 from 结构字段 where 面试代号=? order by 序号"));
        names.bind({code});
        for (int p = 1; names.next(); ++p)
            if (names.text(0) == itemName && position == 0) position = p;
    }
    stored.setField(SealField::JudgeMarks, judgeMarksOf(db, code, record, itemName, position));
    fillStoredFields(db, code, record, &stored);
    return stored;
}

}  // namespace kelvor
