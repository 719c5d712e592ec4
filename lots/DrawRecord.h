#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace kelvor {

// The record of a draw, printed, signed with the site's key like the score
// sheets and carried whole by its code, so that a printed record can be
// checked (kelvor-verify) and a drawn one recomputed from it.
//
// The signed text, in UTF-8, one field a line, each line its name, a tab and
// its values separated by tabs (a backslash, tab or line break inside a value
// written \\, \t or \n):
//   Kelvor抽签记录 1
//   面试  科目  抽签  方式  时间  承诺  种子  数字  监督人  记录头
//   原序  <entry>…           the list in its starting order
//   抽后  <entry>…           a drawn record: the list as the shuffle left it
//   结果  <place> <entry> <name> [<more>…]   one line per drawn entry
// The code is "KD1" and Crockford's base 32 of: the text deflated (zlib,
// with its four-byte length first) and the 64-byte Ed25519 signature.

enum class DrawWay { Typed, Drawn };

struct DrawResultLine {
    QString place;  // the drawn number, or the room and seat
    QString entry;  // 准考证号 (or the examiner's name)
    QString name;
    QStringList more;  // e.g. the examiner's unit, "主考官"
};

struct DrawRecord {
    QString interview;
    QString subject;   // the post, or the rooms an examiners' draw filled
    QString kind;      // "面试顺序" or "考官"
    DrawWay way = DrawWay::Drawn;
    QString time;      // "yyyy-MM-dd hh:mm:ss"
    QString commitment;
    QString seed;      // 64 hex digits (a drawn record)
    QString digits;    // the supervisor's digits
    QString supervisor;
    QString journalHead;
    QStringList startingOrder;
    QStringList shuffledOrder;  // a drawn record: startingOrder as the procedure shuffled it
    QVector<DrawResultLine> results;
    QByteArray signature;  // 64 bytes once signed

    QString wayText() const;
    bool operator==(const DrawRecord& o) const;
};

inline const QString kOrderDrawKind = QStringLiteral("面试顺序");
inline const QString kExaminerDrawKind = QStringLiteral("考官");

QByteArray drawRecordText(const DrawRecord& record);
// Signs with the site's key (its 32-byte seed); false when it cannot.
bool signDrawRecord(DrawRecord* record, const QByteArray& signingSeed);
bool drawRecordSignatureHolds(const DrawRecord& record, const QByteArray& publicKey);

// "KD1…" without blanks; as printed, in groups of four.
QString drawRecordCode(const DrawRecord& record);
QString drawRecordCodePrinted(const DrawRecord& record);
// Reads a code as typed or scanned (blanks and dashes ignored, any case, O as
// 0, I and L as 1). Nothing, with a Chinese reason, when it is not whole.
std::optional<DrawRecord> readDrawRecordCode(const QString& text, QString* why = nullptr);
// Whether a text looks like a draw record's code rather than a sheet's.
bool isDrawRecordCode(const QString& text);

// What a check of a record finds: the signature, and for a drawn record
// the commitment against the seed and the order recomputed from the seed,
// the digits and the starting order. One line each; `valid` when all hold.
struct DrawRecordCheck {
    QStringList lines;
    bool valid = false;
};
DrawRecordCheck checkDrawRecord(const DrawRecord& record, const QByteArray& publicKey);
// The entries in the order the procedure gives for the record's seed and
// digits (an examiners' draw: the shuffled list the places were filled from).
QStringList recomputedOrder(const DrawRecord& record);

}  // namespace kelvor
