/*
 * Turns a roster file into rows of text and works out which field each of its columns holds. The
 * heading row is normalised and looked up in a fixed table to propose a mapping. That mapping can
 * be written as text and read back under a key made from the headings, and it is checked for gaps
 * and duplicates before use. The functions share no state beyond two constant tables built on
 * first use, and the stored text depends on the same field names that are shown on screen.
 */
#include "roster/RosterList.h"

#include "files/Workbook.h"
#include "links/Gbk.h"
#include "store/DbError.h"
#include "store/Limits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringDecoder>

namespace kelvor {

namespace {

// Blanks, tabs and full-width spaces go wherever they stand, colons only from the end, so "姓 名："
// becomes "姓名". The heading lookup and the shape key both use this form, so a change here also
// changes which remembered mappings are found.
QString normalisedHeading(QString heading) {
    heading.remove(QLatin1Char(' ')).remove(QChar(0x3000)).remove(QLatin1Char('\t'));
    while (heading.endsWith(QLatin1Char(':')) || heading.endsWith(QChar(0xFF1A))) heading.chop(1);
    return heading;
}

// Keys are looked up in normalised form, so a name added here must hold no blanks and no trailing
// colon or it can never match.
const QHash<QString, RosterField>& headings() {
    static const QHash<QString, RosterField> known = [] {
        QHash<QString, RosterField> h;
        auto add = [&h](RosterField f, std::initializer_list<const char16_t*> names) {
            for (const char16_t* n : names) h.insert(QString::fromUtf16(n), f);
        };
        add(RosterField::AdmissionNumber, {u"准考证号", u"考号", u"准考号", u"准考证号码"});
        add(RosterField::Name, {u"姓名", u"考生姓名"});
        add(RosterField::Sex, {u"性别"});
        add(RosterField::Unit, {u"报考单位", u"招录机关", u"用人单位", u"报考部门"});
        add(RosterField::Subject, {u"报考职位", u"职位名称", u"岗位", u"岗位名称", u"报考岗位", u"考试科目"});
        add(RosterField::PostCode, {u"职位代码", u"岗位代码", u"职位编码"});
        add(RosterField::WrittenMark, {u"笔试成绩", u"笔试总成绩", u"笔试得分", u"笔试分数"});
        add(RosterField::Room, {u"考场", u"面试考场"});
        add(RosterField::Number, {u"抽签号", u"面试序号", u"序号", u"抽签序号"});
        add(RosterField::IdNumber, {u"身份证号", u"身份证号码", u"公民身份号码"});
        add(RosterField::RecordNumber, {u"系统编号"});
        return h;
    }();
    return known;
}

}  // namespace

// These names are also what mappingText stores. After a name is changed, mappings stored with the
// old one no longer read back and mappingFromText returns nothing for them.
QString rosterFieldName(RosterField field) {
    switch (field) {
    case RosterField::None: return QStringLiteral("（不导入）");
    case RosterField::AdmissionNumber: return QStringLiteral("准考证号");
    case RosterField::Name: return QStringLiteral("姓名");
    case RosterField::Sex: return QStringLiteral("性别");
    case RosterField::Unit: return QStringLiteral("报考单位");
    case RosterField::Subject: return QStringLiteral("考试科目");
    case RosterField::PostCode: return QStringLiteral("职位代码");
    case RosterField::WrittenMark: return QStringLiteral("笔试得分");
    case RosterField::Room: return QStringLiteral("考场");
    case RosterField::Number: return QStringLiteral("序号");
    case RosterField::IdNumber: return QStringLiteral("身份证号");
    case RosterField::RecordNumber: return QStringLiteral("系统编号");
    }
    return {};
}

// The mapping dialog uses positions in this list as indexes of its choosers, and mappingFromText
// and mappingProblems walk it, so a new field has to be added here as well as to the enum.
const QVector<RosterField>& rosterFields() {
    static const QVector<RosterField> all{RosterField::None,    RosterField::AdmissionNumber, RosterField::Name,
                                          RosterField::Sex,     RosterField::Unit,            RosterField::Subject,
                                          RosterField::PostCode, RosterField::WrittenMark,    RosterField::Room,
                                          RosterField::Number,  RosterField::IdNumber,        RosterField::RecordNumber};
    return all;
}

RosterField fieldOfHeading(const QString& heading) {
    return headings().value(normalisedHeading(heading), RosterField::None);
}

QVector<RosterField> recognisedMapping(const QStringList& titles) {
    QVector<RosterField> mapping;
    for (const QString& t : titles) {
        const RosterField f = fieldOfHeading(t);
        // A later column naming a field already taken falls back to None. The headings 序号, 姓名, 抽签号
        // give Number, Name, None, because 抽签号 also means Number.
        mapping << (f != RosterField::None && mapping.contains(f) ? RosterField::None : f);
    }
    return mapping;
}

QString rosterListShape(const QStringList& titles) {
    QStringList normalised;
    for (const QString& t : titles) normalised << normalisedHeading(t);
    // The unit separator keeps column borders in the key, so "AB","C" and "A","BC" differ. The
    // first 16 hex digits (64 bits) of the hash give a short key with no characters that could
    // upset a settings file.
    return QString::fromLatin1(
        QCryptographicHash::hash(normalised.join(QChar(0x1F)).toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString mappingText(const QVector<RosterField>& mapping) {
    QStringList names;
    // None is stored as an empty name rather than left out, so the number of commas still tells
    // the number of columns.
    for (RosterField f : mapping) names << (f == RosterField::None ? QString() : rosterFieldName(f));
    return names.join(QLatin1Char(','));
}

QVector<RosterField> mappingFromText(const QString& text, qsizetype columns) {
    const QStringList names = text.split(QLatin1Char(','));
    // An empty text splits into one empty name, so having nothing stored is rejected here for any
    // list wider than one column.
    if (names.size() != columns) return {};
    QVector<RosterField> mapping;
    for (const QString& n : names) {
        RosterField found = RosterField::None;
        for (RosterField f : rosterFields())
            if (f != RosterField::None && rosterFieldName(f) == n) found = f;
        // One unknown name discards the whole mapping, so the caller falls back to the headings
        // instead of working with a partly read one.
        if (!n.isEmpty() && found == RosterField::None) return {};
        mapping << found;
    }
    return mapping;
}

QStringList mappingProblems(const QVector<RosterField>& mapping) {
    QStringList problems;
    for (RosterField needed : {RosterField::Name, RosterField::Subject})
        if (!mapping.contains(needed)) problems << QStringLiteral("没有指定哪一列是“%1”").arg(rosterFieldName(needed));
    // None is left out of the count because any number of columns may stay unmapped.
    for (RosterField f : rosterFields())
        if (f != RosterField::None && mapping.count(f) > 1)
            problems << QStringLiteral("“%1”指定了%2列，只能指定一列").arg(rosterFieldName(f)).arg(mapping.count(f));
    return problems;
}

QVector<QStringList> readCsvRows(const QByteArray& bytes) {
    QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    // Stateless makes a sequence cut off at the end of the bytes count as an error too, instead of
    // being held back for a next call. hasError then decides between UTF-8 and GBK for the whole
    // file.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError()) text = fromGbk(body);
    QVector<QStringList> rows;
    QStringList row;
    QString field;
    // fieldStarted tells an opening quote from one inside a field: in ab"c the quote is ordinary
    // text, in "abc" it opens a quoted field.
    bool quoted = false, fieldStarted = false;
    auto endRow = [&] {
        row << field;
        field.clear();
        fieldStarted = false;
        bool blank = true;
        for (const QString& f : std::as_const(row)) blank = blank && f.trimmed().isEmpty();
        if (!blank) rows << row;
        row.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes, commas and line breaks are text and only a quote is special: "a ""b"", c"
        // reads as the single field a "b", c.
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
            fieldStarted = false;
        } else if (c == QLatin1Char('\n')) {
            endRow();
        } else if (c == QLatin1Char('\r')) {
            // The \r of a \r\n pair is skipped and the \n ends the row; a \r on its own ends the
            // row itself.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) continue;
            endRow();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // A last line without a line break still has to be stored. After a final line break all three
    // tests are false and no extra row arises.
    if (fieldStarted || !field.isEmpty() || !row.isEmpty()) endRow();
    return rows;
}

QVector<QStringList> readListFile(const QString& path, QSet<QPoint>* computed) {
    // The extension alone decides the format. For a .csv `computed` is left as it was, since such
    // a file holds only values.
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) return readWorkbook(path, computed);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("文件丢失或无法读取：") + QDir::toNativeSeparators(path), DbError::Kind::Refused);
    // The size is tested before readAll, so an oversized file is never loaded into memory.
    if (file.size() > limits::kWorkbookFileBytes)
        throw DbError(QStringLiteral("文件太大（超过64 MB），不像是名单，没有导入。"), DbError::Kind::Refused);
    return readCsvRows(file.readAll());
}

}  // namespace kelvor
