#include "sheets/SheetVerification.h"

#include "scoring/JournalCheck.h"
#include "sheets/SheetSealing.h"
#include "store/Database.h"

#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QtPdf/QPdfSelection>

#include <memory>
#include <zbar.h>

using namespace zbar;  // the C interface, declared inside a namespace for C++

namespace kelvor {

namespace {

constexpr int kRenderDpi = 200;
constexpr qint64 kLargestInput = 64 * 1024 * 1024;

std::optional<SealedSheet> firstSeal(const QStringList& texts) {
    for (const QString& t : texts)
        if (std::optional<SealedSheet> seal = readSealCode(t)) return seal;
    return std::nullopt;
}

// The figures printed in words: "面试：…｜科目：…｜…".
std::optional<SealedSheet> figuresIn(const QString& pageText) {
    QString text = pageText;
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    const QStringList names = sealFieldNames();
    const int start = text.indexOf(names.first() + QStringLiteral("："));
    int end = -1;
    for (const QString& next : {QStringLiteral("用Kelvor"), QStringLiteral("未签名的评分表"), QStringLiteral("防伪码：")}) {
        const int at = start < 0 ? -1 : int(text.indexOf(next, start));
        if (at >= 0 && (end < 0 || at < end)) end = at;
    }
    if (start < 0 || end < 0) return std::nullopt;
    SealedSheet sheet;
    const QStringList parts = text.mid(start, end - start).split(QStringLiteral("｜"));
    for (const QString& part : parts) {
        const int colon = part.indexOf(QStringLiteral("："));
        const int index = int(names.indexOf(part.left(colon)));
        if (colon > 0 && index >= 0) sheet.fields[index] = part.mid(colon + 1);
    }
    return sheet;
}

QString codeIn(const QString& pageText) {
    const int start = pageText.indexOf(QStringLiteral("防伪码："));
    if (start < 0) return {};
    const int end = pageText.indexOf(QStringLiteral("用Kelvor"), start);
    return pageText.mid(start + 4, end < 0 ? -1 : end - start - 4);
}

QString withoutBlanks(QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s"))); }

}  // namespace

QStringList qrTextsIn(const QImage& source) {
    if (source.isNull()) return {};
    // A rendered page is transparent where nothing is drawn: laid on white first.
    QImage opaque(source.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, source);
    }
    const QImage gray = opaque.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    pixels.reserve(gray.width() * gray.height());
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
    std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> scanner(zbar_image_scanner_create(),
                                                                                          &zbar_image_scanner_destroy);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> image(zbar_image_create(), &zbar_image_destroy);
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), unsigned(gray.width()), unsigned(gray.height()));
    zbar_image_set_data(image.get(), pixels.constData(), unsigned(pixels.size()), nullptr);
    QStringList texts;
    if (zbar_scan_image(scanner.get(), image.get()) > 0)
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image.get()); s; s = zbar_symbol_next(s))
            texts << QString::fromUtf8(zbar_symbol_get_data(s), int(zbar_symbol_get_data_length(s)));
    return texts;
}

SheetReading readSheetPdf(const QString& path) {
    SheetReading reading;
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() > kLargestInput) {
        reading.problem = QStringLiteral("找不到这个PDF文件，或它大于64MB：") + path;
        return reading;
    }
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None || pdf.pageCount() < 1) {
        reading.problem = QStringLiteral("无法打开这个PDF文件（已损坏，或不是PDF）：") + path;
        return reading;
    }
    const QSizeF points = pdf.pagePointSize(0);
    const QImage page = pdf.render(0, (points * kRenderDpi / 72.0).toSize());
    reading.fromQr = firstSeal(qrTextsIn(page));
    const QString text = pdf.getAllText(0).text();
    reading.fromCode = readSealCode(codeIn(text));
    reading.printedFigures = figuresIn(text);
    if (!reading.fromQr && !reading.fromCode)
        reading.problem = QStringLiteral("这个PDF上没有找到评分表的二维码或防伪码。");
    return reading;
}

SheetReading readSheetImage(const QString& path) {
    SheetReading reading;
    QImage image;
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() > kLargestInput || !image.load(path)) {
        reading.problem = QStringLiteral("无法读取这个图片文件：") + path;
        return reading;
    }
    reading.fromQr = firstSeal(qrTextsIn(image));
    if (!reading.fromQr) reading.problem = QStringLiteral("这张图片上没有找到评分表的二维码（请拍得清楚、正一些）。");
    return reading;
}

SheetReading readSheetCode(const QString& text) {
    SheetReading reading;
    QString why;
    reading.fromCode = readSealCode(text, &why);
    if (!reading.fromCode) reading.problem = why;
    return reading;
}

SheetVerdict verifySheet(const SheetReading& reading, const QByteArray& publicKey, Database* db) {
    SheetVerdict verdict;
    const std::optional<SealedSheet>& seal = reading.fromQr ? reading.fromQr : reading.fromCode;
    if (!seal) {
        verdict.lines << QStringLiteral("无法核对：") + reading.problem;
        return verdict;
    }
    verdict.readable = true;
    verdict.signatureHolds = sealSignatureHolds(*seal, publicKey);
    const QStringList names = sealFieldNames();
    if (verdict.signatureHolds)
        verdict.lines << QStringLiteral("签名有效：这份评分表的内容与单位公钥签名时一致。");
    else
        verdict.lines << QStringLiteral("签名无效：内容在签名之后被改动过，或不是用这把公钥签的。");
    // What else the sheet shows must say the same as the signed content.
    auto compare = [&](const std::optional<SealedSheet>& other, const QString& where) {
        if (!other) return;
        SealedSheet a = *seal, b = *other;
        for (QString& f : a.fields) f = withoutBlanks(f);
        for (QString& f : b.fields) f = withoutBlanks(f);
        for (const QString& name : differingSealFields(a, b)) {
            verdict.mismatchedFields << name;
            verdict.lines << QStringLiteral("%1的“%2”与签名的内容不符：%3为“%4”，签名的是“%5”。")
                                 .arg(where, name, where, other->fields.value(int(names.indexOf(name))),
                                      seal->fields.value(int(names.indexOf(name))));
        }
    };
    if (reading.fromQr && reading.fromCode) compare(reading.fromCode, QStringLiteral("印出的防伪码"));
    compare(reading.printedFigures, QStringLiteral("表下印的文字"));
    QStringList shown;
    for (int i = 0; i < names.size(); ++i) shown << names[i] + QStringLiteral("：") + seal->fields.value(i);
    verdict.lines << QStringLiteral("签名的内容：") + shown.join(QStringLiteral("｜"));
    if (!db) return verdict;

    const std::optional<SealedSheet> stored = storedSealFields(*db, *seal);
    if (!stored) {
        verdict.lines << QStringLiteral("数据库里没有这位考生（面试、科目、序号都要相同）。");
        verdict.mismatchedFields << names[int(SealField::Number)];
        return verdict;
    }
    bool same = true;
    for (const SealField f : {SealField::Name, SealField::JudgeMarks, SealField::InterviewMark, SealField::WrittenMark,
                              SealField::WeightedMark}) {
        if (stored->field(f) == seal->field(f)) continue;
        same = false;
        verdict.mismatchedFields << names[int(f)];
        verdict.lines << QStringLiteral("数据库里的“%1”现为“%2”，评分表上是“%3”。")
                             .arg(names[int(f)], stored->field(f), seal->field(f));
    }
    if (stored->field(SealField::Rank) != seal->field(SealField::Rank))
        verdict.lines << QStringLiteral("排名现为%1（打印时为%2；排名随同科目其他考生的成绩变化）。")
                             .arg(stored->field(SealField::Rank), seal->field(SealField::Rank));
    if (same) verdict.lines << QStringLiteral("数据库里的评分和成绩与评分表一致。");
    if (const std::optional<JournalHead> head = parseJournalHead(seal->field(SealField::JournalHead))) {
        const JournalCheckResult check = checkJournal(*db, {{*head, QStringLiteral("评分表")}}, false);
        if (check.anchorFindings.isEmpty() && !check.firstBroken)
            verdict.lines << QStringLiteral("数据库的修改记录仍包含评分表上的记录头%1，链完整。").arg(head->text());
        else
            verdict.lines << check.report();
    }
    return verdict;
}

}  // namespace kelvor
