#include "ui/PdfTextMap.h"

#include <QRegularExpression>
#include <QString>

namespace kelvor {

namespace {

// The code point a reader should get for `code`, or `code` itself.
uint readableCodePoint(uint code) {
    if (code == 0x0009) return 0x0020;
    const bool radical = (code >= 0x2E80 && code <= 0x2EFF) || (code >= 0x2F00 && code <= 0x2FDF);
    if (!radical) return code;
    const QString folded = QString(QChar(char16_t(code))).normalized(QString::NormalizationForm_KC);
    return folded.size() == 1 ? folded.at(0).unicode() : code;
}

void rewriteCode(QByteArray& pdf, qsizetype at) {
    bool ok = false;
    const uint code = pdf.mid(at, 4).toUInt(&ok, 16);
    if (!ok) return;
    const uint readable = readableCodePoint(code);
    if (readable != code) pdf.replace(at, 4, QByteArray::number(readable, 16).toUpper().rightJustified(4, '0'));
}

// Rewrites the destination codes inside one CMap stream [begin, end).
void rewriteCMap(QByteArray& pdf, qsizetype begin, qsizetype end) {
    static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]{4})>"));
    const QString text = QString::fromLatin1(pdf.mid(begin, end - begin));
    enum class Block { None, Char, Range } block = Block::None;
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0) lineEnd = text.size();
        const QString line = text.mid(lineStart, lineEnd - lineStart);
        if (line.endsWith(QLatin1String("beginbfchar"))) block = Block::Char;
        else if (line.endsWith(QLatin1String("beginbfrange"))) block = Block::Range;
        else if (line.startsWith(QLatin1String("endbf"))) block = Block::None;
        else if (block != Block::None) {
            // bfchar: <source> <destination>; bfrange: <first> <last> then one
            // destination (only safe to change when the range is one code) or an array.
            QVector<qsizetype> codes;
            for (auto it = hex.globalMatch(line); it.hasNext();) codes << it.next().capturedStart(1);
            const bool array = line.contains(QLatin1Char('['));
            const qsizetype sources = block == Block::Char ? 1 : 2;
            const bool singleRange = block == Block::Range && !array && codes.size() == 3 &&
                                     line.mid(codes[0], 4) == line.mid(codes[1], 4);
            if (block == Block::Char || array || singleRange)
                for (qsizetype i = sources; i < codes.size(); ++i) rewriteCode(pdf, begin + lineStart + codes[i]);
        }
        lineStart = lineEnd + 1;
    }
}

}  // namespace

QByteArray withReadableTextMapping(QByteArray pdf) {
    static const QRegularExpression reference(QStringLiteral("/ToUnicode (\\d+) 0 R"));
    const QString latin = QString::fromLatin1(pdf);
    QList<QByteArray> objects;
    for (auto it = reference.globalMatch(latin); it.hasNext();) {
        const QByteArray number = it.next().captured(1).toLatin1();
        if (!objects.contains(number)) objects << number;
    }
    for (const QByteArray& number : objects) {
        const qsizetype object = pdf.indexOf("\n" + number + " 0 obj");
        if (object < 0) continue;
        const qsizetype stream = pdf.indexOf("stream\n", object);
        const qsizetype end = pdf.indexOf("endstream", stream);
        const qsizetype nextObject = pdf.indexOf("endobj", object);
        if (stream < 0 || end < 0 || nextObject < end) continue;
        rewriteCMap(pdf, stream + 7, end);
    }
    return pdf;
}

}  // namespace kelvor
