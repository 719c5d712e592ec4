/*
 * Reads a score sheet from a PDF, a picture or a typed code into a SheetReading, then judges that
 * reading in verifySheet. PDF and picture files are opened by a child process and only its answer
 * is parsed here, while a typed code is decoded directly. verifySheet takes one seal as the
 * reference and holds its signature, the other readings, the page comparison and, given a
 * database, the stored figures against it. Differing figures go into mismatchedFields, which makes
 * valid() false; a moved rank or a journal finding only adds a line.
 */
#include "sheets/SheetVerification.h"
#include "store/HelperFolders.h"

#include "scoring/JournalCheck.h"
#include "sheets/SheetSealing.h"
#include "store/Database.h"

#include "sheets/SheetPageReading.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace kelvor {

namespace {

// The child's answer: the QR codes' texts and one page's text.
constexpr qint64 kLargestReaderAnswer = 4 * 1024 * 1024;

// Texts that do not decode as a seal are passed over, so another QR code on the page does no harm;
// the first that decodes wins.
std::optional<SealedSheet> firstSeal(const QStringList& texts) {
    for (const QString& t : texts)
        if (std::optional<SealedSheet> seal = readSealCode(t)) return seal;
    return std::nullopt;
}

// The figures printed in words: "面试：…｜科目：…｜…".
std::optional<SealedSheet> figuresIn(const QString& pageText) {
    QString text = pageText;
    // Page text may break anywhere, so all blanks go before the search; otherwise a wrapped field
    // name or end marker would be missed. The values lose their blanks too, which verifySheet
    // allows for when comparing.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    const QStringList names = sealFieldNames();
    const int start = text.indexOf(names.first() + QStringLiteral("："));
    int end = -1;
    // The nearest marker after the start ends the figures: with markers at 80 and 120, end is 80.
    // Without a start or a marker, nothing is returned.
    for (const QString& next : {QStringLiteral("用Kelvor"), QStringLiteral("未签名的评分表"), QStringLiteral("防伪码：")}) {
        const int at = start < 0 ? -1 : int(text.indexOf(next, start));
        if (at >= 0 && (end < 0 || at < end)) end = at;
    }
    if (start < 0 || end < 0) return std::nullopt;
    SealedSheet sheet;
    const QStringList parts = text.mid(start, end - start).split(QStringLiteral("｜"));
    for (const QString& part : parts) {
        // Splits at the first colon only, so "科目：A：B" gives the value "A：B". Parts without a colon
        // or with an unknown name are ignored.
        const int colon = part.indexOf(QStringLiteral("："));
        const int index = int(names.indexOf(part.left(colon)));
        if (colon > 0 && index >= 0) sheet.fields[index] = part.mid(colon + 1);
    }
    return sheet;
}

QString withoutBlanks(QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s"))); }

}  // namespace

// The first folder holding an executable of that name wins; an empty result becomes a problem text
// in readInChild.
QString sheetReaderProgram() {
    for (const QString& folder : helperFolders(QStringLiteral(KELVOR_PROGRAM_DIR))) {
        const QString candidate = QDir(folder).filePath(QStringLiteral("kelvor-sheet-reader"));
        if (QFileInfo(candidate).isExecutable()) return candidate;
    }
    return {};
}

namespace {

// The child's reading of the file, bounded in time and in what it may say.
SheetPage readInChild(const QString& path, const QString& kind, const SheetReaderBounds& bounds,
                      const QByteArray& publicKey = {}) {
    SheetPage page;
    const QString program = sheetReaderProgram();
    if (program.isEmpty()) {
        page.problem = QStringLiteral("程序目录中缺少kelvor-sheet-reader，无法读取文件。");
        return page;
    }
    QProcess reader;
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    // The child's error output is discarded so that library messages cannot mix with the answer on
    // standard output.
    reader.setStandardErrorFile(QProcess::nullDevice());
    // Passed as a list, so a path with blanks needs no quoting. The child sets the processor-time
    // limit on itself, and an empty key arrives there as an empty key again.
    reader.start(program, {kind, path, QString::number(bounds.processorSeconds), QString::fromLatin1(publicKey.toHex())});
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    // The clock already runs, so starting up counts towards waitMs. A child that has not started
    // within 10 seconds is handled like one that overruns.
    bool tooLong = !reader.waitForStarted(10000);
    // Waits in slices of at most 100 ms, so both limits are tested even while the child stays
    // silent.
    while (!tooLong && reader.state() != QProcess::NotRunning) {
        reader.waitForReadyRead(100);
        output += reader.readAllStandardOutput();
        tooLong = output.size() > kLargestReaderAnswer || waited.elapsed() > bounds.waitMs;
    }
    if (tooLong) {
        reader.kill();
        reader.waitForFinished(5000);
        page.problem = QStringLiteral("读取这个文件用时过长或内容过大，已停止（它不像Kelvor打印的评分表）：") + path;
        return page;
    }
    // Picks up what arrived between the last read in the loop and the child's exit.
    output += reader.readAllStandardOutput();
    // The exit code is not consulted: the child returns 1 for a page with a problem but still
    // writes its answer, which is parsed below.
    if (reader.exitStatus() != QProcess::NormalExit || output.isEmpty()) {
        page.problem = QStringLiteral("读取这个文件时超出了时间或内存的限制，已停止（它不像Kelvor打印的评分表）：") + path;
        return page;
    }
    return sheetPageFromText(output);
}

}  // namespace

SheetReading readSheetPdf(const QString& path, const QByteArray& publicKey, const SheetReaderBounds& bounds) {
    SheetReading reading;
    const SheetPage page = readInChild(path, QStringLiteral("pdf"), bounds, publicKey);
    if (!page.problem.isEmpty()) {
        reading.problem = page.problem;
        return reading;
    }
    reading.fromQr = firstSeal(page.qrTexts);
    reading.fromCode = readSealCode(sealCodeInPageText(page.text));
    // The figures carry no signature, so they are kept for comparison but cannot stand in for a
    // missing seal.
    reading.printedFigures = figuresIn(page.text);
    reading.seen = page.seen;
    if (!reading.fromQr && !reading.fromCode)
        reading.problem = QStringLiteral("这个PDF上没有找到评分表的二维码或防伪码。");
    return reading;
}

// Only the QR code is taken from a picture, so verifySheet never counts its page as compared.
SheetReading readSheetImage(const QString& path, const SheetReaderBounds& bounds) {
    SheetReading reading;
    const SheetPage page = readInChild(path, QStringLiteral("image"), bounds);
    if (!page.problem.isEmpty()) {
        reading.problem = page.problem;
        return reading;
    }
    reading.fromQr = firstSeal(page.qrTexts);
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

QString SheetVerdict::conclusion() const {
    // Invalid is decided first: a photo with a good signature but differing database figures ends
    // here, not at the next line.
    if (!valid()) return QStringLiteral("结论：无效。");
    if (!pageCompared) return QStringLiteral("结论：码的签名有效；纸面上的数字须对照签名的内容逐项核对。");
    return QStringLiteral("结论：有效。");
}

SheetVerdict verifySheet(const SheetReading& reading, const QByteArray& publicKey, Database* db) {
    SheetVerdict verdict;
    // With both seals read, the QR code's is the reference and the printed code is compared with
    // it below.
    const std::optional<SealedSheet>& seal = reading.fromQr ? reading.fromQr : reading.fromCode;
    if (!seal) {
        verdict.lines << QStringLiteral("无法核对：") + reading.problem;
        return verdict;
    }
    verdict.readable = true;
    // A failed signature does not end the check; the comparisons still run, to show which fields
    // differ.
    verdict.signatureHolds = sealSignatureHolds(*seal, publicKey);
    const QStringList names = sealFieldNames();
    if (verdict.signatureHolds)
        verdict.lines << QStringLiteral("签名有效：这份评分表的内容与单位公钥签名时一致。");
    else
        verdict.lines << QStringLiteral("签名无效：内容在签名之后被改动过，或不是用这把公钥签的。");
    // What else the sheet shows must say the same as the signed content.
    auto compare = [&](const std::optional<SealedSheet>& other, const QString& where) {
        // A reading that was not obtained is no mismatch.
        if (!other) return;
        // Works on copies, so the messages can quote both values with their blanks. With blanks
        // removed, a signed "A B" equals a printed "AB".
        SealedSheet a = *seal, b = *other;
        // The words under the sheet leave out the table, which is printed above them.
        if (where == QStringLiteral("表下印的文字")) b.setField(SealField::Table, a.field(SealField::Table));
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
    // The page as a person sees it, beside the page set from the signed content.
    if (reading.seen && reading.seen->compared && reading.seen->sealCode == sealCode(*seal)) {
        // Reached only when the page was compared against this very seal; a comparison made for
        // another code proves nothing about it.
        verdict.pageCompared = true;
        for (const QString& difference : reading.seen->differences) {
            // Added once per difference, so mismatchedFields can hold repeated entries.
            verdict.mismatchedFields << QStringLiteral("纸面");
            verdict.lines << QStringLiteral("纸面上") + difference + QStringLiteral("。");
        }
        if (reading.seen->differences.isEmpty())
            verdict.lines << QStringLiteral("纸面与签名的内容逐格一致：按签名的内容重排的评分表与这一页看上去相同。");
    } else if (reading.seen && !reading.seen->why.isEmpty()) {
        verdict.lines << reading.seen->why;
    }
    if (!verdict.pageCompared)
        verdict.lines << QStringLiteral("纸面上的数字没有与签名的内容比对（照片、输入的码、只是图片的PDF，或旧版的评分表），只核对了码本身。"
                                        "请对照下面签名的内容，逐项核对纸面上的数字。");
    QStringList shown;
    for (int i = 0; i < int(sealFieldNames(*seal).size()); ++i)
        if (i != int(SealField::Table)) shown << names[i] + QStringLiteral("：") + seal->fields.value(i);
    verdict.lines << QStringLiteral("签名的内容：") + shown.join(QStringLiteral("｜"));
    if (!db) return verdict;

    const std::optional<SealedSheet> stored = storedSealFields(*db, *seal);
    if (!stored) {
        verdict.lines << QStringLiteral("数据库里没有这位考生（面试、科目、序号都要相同）。");
        // Marks the number as mismatched, so an unknown candidate makes the sheet invalid; the
        // journal is not checked then.
        verdict.mismatchedFields << names[int(SealField::Number)];
        return verdict;
    }
    bool same = true;
    // These are compared exactly, blanks included, and any difference makes the sheet invalid.
    for (const SealField f : {SealField::Name, SealField::JudgeMarks, SealField::InterviewMark, SealField::WrittenMark,
                              SealField::WeightedMark}) {
        if (stored->field(f) == seal->field(f)) continue;
        same = false;
        verdict.mismatchedFields << names[int(f)];
        verdict.lines << QStringLiteral("数据库里的“%1”现为“%2”，评分表上是“%3”。")
                             .arg(names[int(f)], stored->field(f), seal->field(f));
    }
    // Kept out of `same` and mismatchedFields: a sheet printed with rank 3 stays valid when the
    // rank is now 4.
    if (stored->field(SealField::Rank) != seal->field(SealField::Rank))
        verdict.lines << QStringLiteral("排名现为%1（打印时为%2；排名随同科目其他考生的成绩变化）。")
                             .arg(stored->field(SealField::Rank), seal->field(SealField::Rank));
    if (same) verdict.lines << QStringLiteral("数据库里的评分和成绩与评分表一致。");
    // A head that cannot be parsed skips the journal check.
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
