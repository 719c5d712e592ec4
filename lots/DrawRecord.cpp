/*
 * Gives a draw record one exact text and builds everything else on it: signature, equality and the
 * printed code. A record is signed first, then drawRecordCode packs text and signature together.
 * readDrawRecordCode goes the other way and accepts a text only if the parsed record writes the
 * very same bytes again. It does not judge the signature; checkDrawRecord does that, and for draws
 * made by Kelvor it also recomputes the order from the seed.
 */
#include "lots/DrawRecord.h"

#include "lots/DrawProcedure.h"
#include "sheets/Base32.h"
#include "sheets/SheetSeal.h"

#include <QRegularExpression>
#include <QtEndian>

namespace kelvor {

namespace {

const QByteArray kHeader = QByteArrayLiteral("Kelvor抽签记录 1");
// The fixed size lets the reader cut the signature off the end of the code without a length field.
constexpr int kSignatureBytes = 64;
constexpr int kLongestText = 1 << 20;  // a record of thousands of lines stays far below

QString escaped(QString value) {
    // Backslashes are doubled before the others are replaced; later, the ones just put in for tab
    // and newline would be doubled too. Carriage returns are dropped and do not come back on
    // reading.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    value.replace(QLatin1Char('\r'), QString());
    return value;
}

QString unescaped(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A lone backslash at the end stands for itself, and an unknown pair such as \q gives q.
        // Neither is ever written by escaped, so parsedText refuses such a text in its final
        // comparison.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        out += next == QLatin1Char('t') ? QChar(u'\t') : next == QLatin1Char('n') ? QChar(u'\n') : next;
    }
    return out;
}

QString line(const QString& name, const QStringList& values) {
    QStringList parts{name};
    for (const QString& v : values) parts << escaped(v);
    return parts.join(QLatin1Char('\t'));
}

// The position in this list ties three places together: singleValues and the numbered singles in
// parsedText must keep the same order. Adding or moving a field changes the signed text, so codes
// printed before would no longer be read.
const QStringList& singleFields() {
    static const QStringList names{QStringLiteral("面试"), QStringLiteral("科目"), QStringLiteral("抽签"),
                                   QStringLiteral("方式"), QStringLiteral("时间"), QStringLiteral("承诺"),
                                   QStringLiteral("种子"), QStringLiteral("数字"), QStringLiteral("监督人"),
                                   QStringLiteral("记录头")};
    return names;
}

QStringList singleValues(const DrawRecord& r) {
    return {r.interview, r.subject, r.kind, r.wayText(), r.time, r.commitment, r.seed, r.digits, r.supervisor,
            r.journalHead};
}

std::optional<DrawRecord> parsedText(const QByteArray& text) {
    const QString all = QString::fromUtf8(text);
    // Bytes that are not valid UTF-8 become replacement characters and do not convert back to the
    // same bytes.
    if (all.toUtf8() != text) return std::nullopt;
    QStringList lines = all.split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.takeFirst().toUtf8() != kHeader) return std::nullopt;
    DrawRecord r;
    QStringList singles(singleFields().size());
    for (const QString& l : std::as_const(lines)) {
        QStringList parts = l.split(QLatin1Char('\t'));
        const QString name = parts.takeFirst();
        for (QString& p : parts) p = unescaped(p);
        const qsizetype single = singleFields().indexOf(name);
        if (single >= 0 && parts.size() == 1) {
            singles[single] = parts[0];
        } else if (name == QStringLiteral("原序")) {
            r.startingOrder = parts;
        } else if (name == QStringLiteral("抽后")) {
            r.shuffledOrder = parts;
        } else if (name == QStringLiteral("结果") && parts.size() >= 3) {
            // Place, entry and name are required; whatever follows goes to `more`, which may be
            // empty.
            r.results.push_back({parts[0], parts[1], parts[2], parts.mid(3)});
        } else {
            return std::nullopt;
        }
    }
    r.interview = singles[0];
    r.subject = singles[1];
    r.kind = singles[2];
    // Any other wording counts as Drawn for the moment, but wayText then writes its own wording
    // and the comparison below refuses the text.
    r.way = singles[3] == QStringLiteral("现场抽签录入") ? DrawWay::Typed : DrawWay::Drawn;
    r.time = singles[4];
    r.commitment = singles[5];
    r.seed = singles[6];
    r.digits = singles[7];
    r.supervisor = singles[8];
    r.journalHead = singles[9];
    // The loop is lenient about missing, repeated or reordered lines. They are caught here: a
    // field given twice, for instance, is written back once, so the texts differ.
    if (drawRecordText(r) != text) return std::nullopt;  // one text for one record
    return r;
}

}  // namespace

QString DrawRecord::wayText() const {
    return way == DrawWay::Typed ? QStringLiteral("现场抽签录入") : QStringLiteral("Kelvor抽签");
}

// Compares what would be printed, so a shuffledOrder left in a Typed record makes no difference.
bool DrawRecord::operator==(const DrawRecord& o) const {
    return drawRecordText(*this) == drawRecordText(o) && signature == o.signature;
}

QByteArray drawRecordText(const DrawRecord& record) {
    QStringList lines{QString::fromUtf8(kHeader)};
    const QStringList values = singleValues(record);
    for (int i = 0; i < singleFields().size(); ++i) lines << line(singleFields()[i], {values[i]});
    lines << line(QStringLiteral("原序"), record.startingOrder);
    // A typed-in draw has no shuffle, so the line is left out altogether; a Typed text that
    // carries one is refused on reading.
    if (record.way == DrawWay::Drawn) lines << line(QStringLiteral("抽后"), record.shuffledOrder);
    for (const DrawResultLine& r : record.results)
        lines << line(QStringLiteral("结果"), QStringList{r.place, r.entry, r.name} + r.more);
    return lines.join(QLatin1Char('\n')).toUtf8();
}

bool signDrawRecord(DrawRecord* record, const QByteArray& signingSeed) {
    record->signature = signWithSiteKey(drawRecordText(*record), signingSeed);
    // A signature of any other length means signing failed. The signature covers the text of this
    // moment, so a field changed later calls for signing again.
    return record->signature.size() == kSignatureBytes;
}

bool drawRecordSignatureHolds(const DrawRecord& record, const QByteArray& publicKey) {
    return record.signature.size() == kSignatureBytes &&
           siteSignatureHolds(drawRecordText(record), record.signature, publicKey);
}

QString drawRecordCode(const DrawRecord& record) {
    // qCompress puts the unpacked length in four big-endian bytes at the front, which
    // readDrawRecordCode relies on. The signature follows uncompressed.
    return QStringLiteral("KD1") + crockfordBase32(qCompress(drawRecordText(record), 9) + record.signature);
}

QString drawRecordCodePrinted(const DrawRecord& record) {
    const QString code = drawRecordCode(record);
    QStringList groups;
    // The prefix counts towards the first group: "KD1ABCDE" prints as "KD1A BCDE". The reader
    // removes the blanks again.
    for (qsizetype i = 0; i < code.size(); i += 4) groups << code.mid(i, 4);
    return groups.join(QLatin1Char(' '));
}

// Looks at the prefix alone, to tell what kind of text was entered; whether the code is whole
// shows only in readDrawRecordCode.
bool isDrawRecordCode(const QString& text) {
    return text.trimmed().startsWith(QStringLiteral("KD1"), Qt::CaseInsensitive);
}

std::optional<DrawRecord> readDrawRecordCode(const QString& text, QString* why) {
    auto fail = [why](const QString& reason) -> std::optional<DrawRecord> {
        if (why) *why = reason;
        return std::nullopt;
    };
    QString code = text.toUpper();
    // Blanks, line breaks and hyphens go, so a code can be typed in groups or over several lines.
    code.remove(QRegularExpression(QStringLiteral("[\\s\\-]")));
    if (!code.startsWith(QStringLiteral("KD1"))) return fail(QStringLiteral("这不是Kelvor抽签记录的码（应以KD1开头）。"));
    code = code.mid(3);
    code.replace(QLatin1Char('O'), QLatin1Char('0'));
    code.replace(QLatin1Char('I'), QLatin1Char('1'));
    code.replace(QLatin1Char('L'), QLatin1Char('1'));
    const std::optional<QByteArray> bytes = fromCrockfordBase32(code);
    // The least possible is 4 + 64 = 68 bytes, the length field and the signature. This also
    // guarantees the four bytes read below.
    if (!bytes || bytes->size() < 4 + kSignatureBytes)
        return fail(QStringLiteral("抽签记录的码不完整或有抄错的字符。"));
    const QByteArray packed = bytes->left(bytes->size() - kSignatureBytes);
    // The length zlib's four bytes claim is checked before anything is inflated.
    if (qFromBigEndian<quint32>(packed.constData()) > quint32(kLongestText))
        return fail(QStringLiteral("抽签记录的码不完整或有抄错的字符。"));
    // Damaged data unpacks to an empty array, which ends in the same message as a text that does
    // not parse.
    const QByteArray recordText = qUncompress(packed);
    std::optional<DrawRecord> record = recordText.isEmpty() ? std::nullopt : parsedText(recordText);
    if (!record) return fail(QStringLiteral("抽签记录的码不完整或有抄错的字符。"));
    record->signature = bytes->right(kSignatureBytes);
    return record;
}

// A seed that cannot be read is not reported here but shuffled with as an empty one, so the seed
// should be checked beforehand, as checkDrawRecord does.
QStringList recomputedOrder(const DrawRecord& record) {
    return shuffled(record.startingOrder, seedFromText(record.seed), record.digits);
}

// A failed test does not end the check: the later ones still run, so the lines tell the reader
// every verdict that applies, while `valid` needs all of them.
DrawRecordCheck checkDrawRecord(const DrawRecord& record, const QByteArray& publicKey) {
    DrawRecordCheck check;
    bool valid = drawRecordSignatureHolds(record, publicKey);
    check.lines << (valid ? QStringLiteral("签名有效：记录是本考点的Kelvor打印的，内容没有改动。")
                          : QStringLiteral("签名无效：记录不是用这把公钥对应的密钥签的，或内容被改动过。"));
    if (record.way == DrawWay::Drawn) {
        const QByteArray seed = seedFromText(record.seed);
        const bool committed = !seed.isEmpty() && drawCommitment(seed) == record.commitment;
        check.lines << (committed ? QStringLiteral("种子与抽签前公布的承诺值相符。")
                                  : QStringLiteral("种子与承诺值不符：抽签前公布的不是这个种子。"));
        // Without a matching commitment the order is not recomputed and counts as different, so
        // both lines then report a failure.
        const bool same = committed && recomputedOrder(record) == record.shuffledOrder;
        check.lines << (same ? QStringLiteral("按种子和监督人加入的数字重算，抽签结果相同。")
                             : QStringLiteral("按种子和监督人加入的数字重算，抽签结果不同。"));
        bool placesFollow = true;
        if (record.kind == kOrderDrawKind) {
            // Equal sizes are required first, which keeps the index into shuffledOrder in range.
            // Then result k must carry place k + 1 and entry k: for the order B, A the results
            // must read 1 B, 2 A.
            placesFollow = record.results.size() == record.shuffledOrder.size();
            for (int k = 0; placesFollow && k < record.results.size(); ++k)
                placesFollow = record.results[k].place == QString::number(k + 1) &&
                               record.results[k].entry == record.shuffledOrder[k];
            if (!placesFollow) check.lines << QStringLiteral("记录中的抽签号与重算的顺序不一致。");
        }
        valid = valid && committed && same && placesFollow;
    } else {
        // Nothing can be recomputed for a typed-in draw, so its validity rests on the signature
        // alone.
        check.lines << QStringLiteral("抽签号是现场抽签后录入的，没有可重算的种子。");
    }
    check.valid = valid;
    return check;
}

}  // namespace kelvor
