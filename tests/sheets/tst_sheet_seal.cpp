/*
 * Checks that a sealed score sheet verifies from its PDF, from a photo of its QR code or from the
 * typed code, and that altered copies are refused. SavedCandidate saves marks to a fixture
 * database, seals the sheet input and writes the PDF; readSheetPdf turns that page into a
 * SheetReading, and verifySheet holds the reading against the public key and, when one is passed,
 * the database. Page forgeries are made after sealing, so the signature still holds and the page
 * comparison has to catch them. The tests of the code alone use a hand-filled seal with no
 * database behind it.
 */
#include "entry/MarksSheet.h"
#include "scoring/Journal.h"
#include "scoring/JournalChain.h"
#include "sheets/ScoreSheetPrinting.h"
#include "sheets/SheetContent.h"
#include "sheets/SheetSeal.h"
#include "sheets/SheetSealing.h"
#include "sheets/SheetVerification.h"
#include "support/InterviewFixture.h"
#include "ui/QrCode.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <functional>
#include <QTest>

using namespace kelvor;
using kelvor::test::InterviewFixture;

namespace {

// The seed is fixed, so signing and the public key derived from it agree across all the tests. It
// has to be 32 bytes long, the size of an Ed25519 seed.
const QByteArray kSeed(32, '\x17');

// Values go into the fields by position, starting at index 0, so their order here must follow the
// order of the seal's fields; a field past the end of the list keeps its initial value. Signing
// comes last because a field changed after it no longer matches the signature.
SealedSheet sampleSeal() {
    SealedSheet s;
    const QStringList values{QStringLiteral("2026年公务员面试"), QStringLiteral("综合管理岗"), QStringLiteral("12"),
                             QStringLiteral("欧阳晓'燕"),         QStringLiteral("81.1 75.55 - 80.4 81.5"),
                             QStringLiteral("80.3"),               QStringLiteral("78.25"),
                             QStringLiteral("79.28"),              QStringLiteral("6"),
                             QStringLiteral("2026-12-14 09:30:00"), QStringLiteral("21-a04ebaab3cfb1650")};
    for (int i = 0; i < values.size(); ++i) s.fields[i] = values[i];
    signSeal(&s, kSeed);
    return s;
}

// A candidate of a structured interview saved and its sheet input read as
// the score-entry tab reads it.
struct SavedCandidate {
    // Two items weighing 40 and 60, marked by three judges. The marks 8 and 9 saved below count as
    // 32 and 54, which gives the 86 per judge and the 54 for the second item that the tests
    // expect.
    InterviewFixture f{{40, 60}, 3};
    QString record;
    ScoreSheetInput input;

    // The marks are saved before loadMarksSheet and readScoreSheetData run, because both read from
    // the database what the sheet is to show. The names and the date are set by hand.
    SavedCandidate() {
        record = f.candidates(QStringLiteral("综合岗"), 1).first();
        save({QStringLiteral("8"), QStringLiteral("9")});
        const MarksSheet marks = loadMarksSheet(*f.db, f.code, record);
        input.interviewName = QStringLiteral("测试面试");
        input.subject = QStringLiteral("综合岗");
        input.candidateNumber = QStringLiteral("1");
        input.printDate = QDate(2026, 12, 12);
        // Row 0 of the grid holds the headings; each later row is one judge, with the judge's
        // number put in front of the marks.
        input.grid << marks.headings;
        for (int j = 0; j < marks.rows.size(); ++j)
            input.grid << (QStringList{QString::number(marks.judgeNumbers[j])} + marks.rows[j]);
        readScoreSheetData(*f.db, f.code, record, &input);
    }
    // Gives all three judges the same marks, each row starting with an empty string ahead of the
    // item marks. A second call for the same record acts as a correction, which
    // databaseChangedSincePrinting relies on.
    void save(const QStringList& items) {
        TallyRequest rq = f.request(record, QVector<QStringList>(3, QStringList{QString()} + items));
        rq.change = ChangeSource{QStringLiteral("2026-12-12 09:30:00"), QStringLiteral("本机"), QStringLiteral("保存")};
        tallyCandidate(*f.db, rq);
    }
    // A true sheet is a forged one with a change that does nothing, so both take the same path and
    // differ only in the printed figures.
    QString printPdf(PrintMode mode) { return printForged(mode, [](ScoreSheetInput&) {}); }

    // A sheet whose printed table was changed after it was sealed (as
    // editing the text in its PDF does): the seal is the true one.
    QString printForged(PrintMode mode, const std::function<void(ScoreSheetInput&)>& change) {
        // Works on a copy, so neither the seal lines nor a forged figure stay in `input` for the
        // next print.
        ScoreSheetInput in = input;
        // The seal is computed from the untouched input and `change` runs afterwards; in the other
        // order the forged figures would be signed and the sheet would verify.
        const SealedSheet seal = sealOfSheet(*f.db, f.code, record, in, mode, 2, f.clock.now(), kSeed);
        in.seal = sealLines(seal, sealPublicKey(kSeed));
        change(in);
        // The name depends on the mode alone, so a second print in the same mode replaces the
        // first.
        const QString path = QDir(f.folder()).filePath(QStringLiteral("sheet%1.pdf").arg(int(mode)));
        // A failed write gives an empty path, which callers test for with isEmpty().
        return writeSheetPdf(job(in, mode), path) ? path : QString();
    }
    // The item number 2 and its name must match the item passed to sealOfSheet, or the page would
    // show another item than the one signed.
    static SheetPrintJob job(const ScoreSheetInput& in, PrintMode mode) {
        return scoreSheetJob(in, mode, 2, QStringLiteral("要素2"));
    }

    // The true sheet painted into a PDF, then `over` paints on top of it (a
    // box drawn over a figure, say); with `asPicture` the page is only an
    // image of the sheet, without text.
    QString paintOver(PrintMode mode, const std::function<void(QPainter&, const SheetPrintJob&)>& over, bool asPicture) {
        ScoreSheetInput in = input;
        in.seal = sealLines(sealOfSheet(*f.db, f.code, record, in, mode, 2, f.clock.now(), kSeed), sealPublicKey(kSeed));
        const SheetPrintJob sheet = job(in, mode);
        const QString path = QDir(f.folder()).filePath(QStringLiteral("over%1.pdf").arg(int(mode)));
        QPdfWriter pdf(path);
        pdf.setResolution(600);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), sheet.orientation, QMarginsF()));
        QPainter painter(&pdf);
        // Sheet coordinates count 96 to the inch, so at 600 dots per inch one unit is 6.25 device
        // pixels.
        const double toDevice = pdf.resolution() / 96.0;
        if (asPicture) {
            // The picture takes the whole page at 200 dots per inch, margins included, because
            // paintSheet adds the sheet's margins itself.
            const QSize size = pdf.pageLayout().fullRectPixels(200).size();
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter imagePainter(&image);
            paintSheet(sheet.sheet, imagePainter, 200, sheet.margins);
            // The scale is set after paintSheet, which is given the resolution and does its own
            // scaling. From here `over` can paint in sheet units, just as it does on the PDF
            // painter.
            imagePainter.scale(200 / 96.0, 200 / 96.0);
            over(imagePainter, sheet);
            imagePainter.end();
            // Going from 200 to 600 dots per inch enlarges the image three times, so it covers the
            // full page and the code keeps its printed size.
            painter.drawImage(QRectF(QPointF(), QSizeF(size) * pdf.resolution() / 200.0), image);
        } else {
            paintSheet(sheet.sheet, painter, pdf.resolution(), sheet.margins);
            // Applied only once the sheet is painted: set earlier, it would multiply with the
            // scaling paintSheet derives from the resolution.
            painter.scale(toDevice, toDevice);
            over(painter, sheet);
        }
        // Ending the painter completes the PDF, so the path is handed out only when that worked;
        // otherwise the caller gets an empty string.
        return painter.end() ? path : QString();
    }
};

// Covers a cell with a white box and writes `text` in it, as a forger's
// overlay does; the cell's own text stays in the file, under the box.
void coverCell(QPainter& painter, const SheetPrintJob& job, int column, int row, const QString& text) {
    // The box is drawn 3 units inside the cell on each side, which leaves the ruled lines standing
    // and changes only the figure.
    const QRectF rect = sheetCellRect(job.sheet, column, row, QPointF(job.margins.left(), job.margins.top()))
                            .adjusted(3, 3, -3, -3);
    painter.fillRect(rect, Qt::white);
    QFont font = painter.font();
    // The size is in sheet units because the painter is already scaled, so the text comes out
    // equally large on the PDF and on the picture.
    font.setPixelSize(20);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(rect, Qt::AlignCenter, text);
}

}  // namespace

// Qt Test runs each slot ending in _data first and then calls the slot of the same name once per
// row, with QFETCH taking the values by column name.
class TestSheetSeal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyFieldIsCovered();
    void everyCharacterOfTheCodeCounts();
    void codesReadAsTyped_data();
    void codesReadAsTyped();
    void publicKeyTravelsAsPem();
    void printedSheetsVerify_data();
    void printedSheetsVerify();
    void editedSheetNamesTheField();
    void databaseChangedSincePrinting();
    void sealSetsTheSameSheet_data();
    void sealSetsTheSameSheet();
    void changesToThePageAreNamed_data();
    void changesToThePageAreNamed();
    void pictureOfASheetIsOnlyTheCode();
    void printedThroughThePrintDialogVerifies();
    void photoOfTheCodeVerifies();
    void commandLineVerifier();
    void hostileFilesEndOnlyTheReader_data();
    void hostileFilesEndOnlyTheReader();
};

// Changes one field at a time and leaves the old signature in place, so a field that was left out
// of the signed data would show up here by name.
void TestSheetSeal::everyFieldIsCovered() {
    const SealedSheet good = sampleSeal();
    const QByteArray key = sealPublicKey(kSeed);
    QVERIFY(sealSignatureHolds(good, key));
    // The same sheet under the key of another seed must fail, which shows that the check depends
    // on the key and not just on a well-formed signature.
    QVERIFY(!sealSignatureHolds(good, sealPublicKey(QByteArray(32, '\x18'))));
    const QStringList names = sealFieldNames();
    for (int i = 0; i < names.size(); ++i) {
        SealedSheet changed = good;
        // The signature covers the text and not its numeric value: 80.3 turned into 80.30 is the
        // same number, yet it has to be refused.
        changed.fields[i] += QStringLiteral("0");
        QVERIFY2(!sealSignatureHolds(changed, key), qPrintable(names[i]));
        QCOMPARE(differingSealFields(changed, good), QStringList{names[i]});
        // Through the code too: the change is read back and refused by the signature.
        const std::optional<SealedSheet> read = readSealCode(sealCode(changed));
        QVERIFY(read);
        // The changed sheet still encodes and reads, so `readable` is true and the refusal comes
        // from the signature alone.
        const SheetVerdict verdict = verifySheet(readSheetCode(sealCodePrinted(changed)), key);
        QVERIFY(verdict.readable && !verdict.signatureHolds && !verdict.valid());
    }
}

// Replaces each character of the code in turn. A changed code may fail to decode or may decode to
// another sheet, but in the second case the signature must not hold.
void TestSheetSeal::everyCharacterOfTheCodeCounts() {
    const SealedSheet good = sampleSeal();
    const QByteArray key = sealPublicKey(kSeed);
    const QString code = sealCode(good);
    QCOMPARE(readSealCode(code), std::optional<SealedSheet>(good));
    const QString alphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
    int refusedAsMalformed = 0;
    for (int i = 0; i < code.size(); ++i) {
        QString changed = code;
        // The shift runs from 1 to 31 in an alphabet of 32 characters, so it never comes back to
        // the same character. At i = 0 a '0' becomes '1'; at i = 30 the shift is 31 and a '0'
        // becomes 'Z'.
        changed[i] = alphabet[(alphabet.indexOf(code[i]) + 1 + i % 31) % 32];
        const std::optional<SealedSheet> read = readSealCode(changed);
        if (!read) {
            ++refusedAsMalformed;
            continue;
        }
        QVERIFY2(!sealSignatureHolds(*read, key), qPrintable(QStringLiteral("character %1").arg(i)));
    }
    // At least one changed code has to decode, or the signature check in the loop would never have
    // run and the test would prove nothing about it.
    QVERIFY(refusedAsMalformed < code.size());  // most changes read, and the signature refuses them
    // Cut short, one character more, or one missing in the middle: never a sheet.
    QVERIFY(!readSealCode(code.left(code.size() - 1)));
    QVERIFY(!readSealCode(code + QStringLiteral("0")));
    // Drops the character at index 20 and closes the gap, so both ends of the code are intact and
    // only the length and the later positions are off.
    QVERIFY(!readSealCode(code.left(20) + code.mid(21)));
}

void TestSheetSeal::codesReadAsTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("same");
    const SealedSheet good = sampleSeal();
    const QString code = sealCode(good);
    QTest::newRow("as printed") << sealCodePrinted(good) << true;
    QTest::newRow("as the QR code carries it") << sealQrText(good) << true;
    QTest::newRow("lower case, dashes, line breaks")
        << (QStringLiteral("kv1-") + code.left(40).toLower() + QStringLiteral("\n") + code.mid(40)) << true;
    // The alphabet has no I, L or O, so these letters can stand for the digits they resemble
    // without being mistaken for another character.
    QTest::newRow("O for 0 and l for 1")
        << QString(code).replace(QLatin1Char('0'), QLatin1Char('O')).replace(QLatin1Char('1'), QLatin1Char('l')) << true;
    // Swaps the first character and keeps the length, so the refusal is due to the letter and not
    // to a short code.
    QTest::newRow("U is not in the alphabet") << QString(code).replace(0, 1, QStringLiteral("U")) << false;
    QTest::newRow("empty") << QString() << false;
}

void TestSheetSeal::codesReadAsTyped() {
    QFETCH(QString, typed);
    QFETCH(bool, same);
    QString why;
    const std::optional<SealedSheet> read = readSealCode(typed, &why);
    // The expected sheet is built anew by sampleSeal, so the same fields and seed have to give an
    // equal sheet each time.
    QCOMPARE(read && *read == sampleSeal(), same);
    // A refused code must come with a reason, because the person who typed it needs to be told
    // something.
    if (!same) QVERIFY(!why.isEmpty());
}

void TestSheetSeal::publicKeyTravelsAsPem() {
    const QByteArray key = sealPublicKey(kSeed);
    QCOMPARE(key.size(), 32);
    const QByteArray pem = sealPublicKeyPem(key);
    QVERIFY(pem.startsWith("-----BEGIN PUBLIC KEY-----"));
    QCOMPARE(readSealPublicKey(pem), std::optional<QByteArray>(key));
    // The reader also takes the bare key as hexadecimal text, 64 digits for 32 bytes.
    QCOMPARE(readSealPublicKey(key.toHex()), std::optional<QByteArray>(key));
    // The frame lines are right but the body is too short to hold a key, so the reader must look
    // at the content and not only at the markers.
    QCOMPARE(readSealPublicKey("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"), std::nullopt);
    QCOMPARE(sealKeyFingerprint(key).size(), 39);
    // Other tools read the exported key: OpenSSL names it ED25519.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-pubin"), QStringLiteral("-text"),
                                              QStringLiteral("-noout")});
    // The checks above have passed by this point; without the command only the outside opinion is
    // lost, and the test is reported as skipped.
    if (!openssl.waitForStarted()) QSKIP("the openssl command is not installed");
    openssl.write(pem);
    // openssl reads its standard input to the end, so the channel must be closed or the process
    // would go on waiting for more of the key.
    openssl.closeWriteChannel();
    QVERIFY(openssl.waitForFinished(10000));
    QVERIFY(openssl.readAllStandardOutput().contains("ED25519"));
}

void TestSheetSeal::printedSheetsVerify_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("judges' totals") << int(PrintMode::TotalMarks);
    QTest::newRow("one item") << int(PrintMode::SingleItem);
    QTest::newRow("all marks") << int(PrintMode::FullDetail);
}

// Prints a true sheet in one mode and follows it through reading and verifying, this time with the
// database, so that signature, page, marks and journal chain all have to agree.
void TestSheetSeal::printedSheetsVerify() {
    QFETCH(int, mode);
    SavedCandidate c;
    const QString pdf = c.printPdf(PrintMode(mode));
    QVERIFY(!pdf.isEmpty());
    const SheetReading reading = readSheetPdf(pdf, sealPublicKey(kSeed));
    QVERIFY2(reading.fromQr && reading.fromCode && reading.printedFigures, qPrintable(reading.problem));
    // The sheet carries its seal twice, as a QR code and as characters to type, and both must
    // decode to the same content.
    QCOMPARE(*reading.fromQr, *reading.fromCode);
    const SealedSheet& seal = *reading.fromQr;
    // Nothing is saved between sealing and this line, so the database's current journal head is
    // still the one the seal recorded.
    QCOMPARE(seal.field(SealField::JournalHead), currentJournalHead(*c.f.db).text());
    QCOMPARE(seal.field(SealField::InterviewMark), QStringLiteral("86"));
    // A single-item sheet signs the item's name and each judge's mark for it, 54 here; the other
    // modes sign each judge's total, 32 + 54 = 86.
    QCOMPARE(seal.field(SealField::JudgeMarks), PrintMode(mode) == PrintMode::SingleItem
                                                    ? QStringLiteral("要素2：54 54 54")
                                                    : QStringLiteral("86 86 86"));
    const SheetVerdict verdict = verifySheet(reading, sealPublicKey(kSeed), c.f.db.get());
    QVERIFY2(verdict.valid(), qPrintable(verdict.text()));
    QVERIFY(verdict.pageCompared);  // a printed PDF's words were set beside the signed content
    QCOMPARE(verdict.conclusion(), QStringLiteral("结论：有效。"));
    QVERIFY(verdict.text().contains(QStringLiteral("数据库里的评分和成绩与评分表一致。")));
    QVERIFY(verdict.text().contains(QStringLiteral("链完整")));
}

void TestSheetSeal::editedSheetNamesTheField() {
    // Someone edits the PDF's printed words: the QR code's signed content names the field.
    SavedCandidate c;
    const SheetReading reading = readSheetPdf(c.printPdf(PrintMode::TotalMarks), sealPublicKey(kSeed));
    SheetReading edited = reading;
    // Alters only the figures read from the page's words, in a copy of the reading; the QR content
    // stays as signed. This stands for an edited PDF without having to make one.
    edited.printedFigures->setField(SealField::InterviewMark, QStringLiteral("96"));
    // No database is passed, so the mismatch can only come from setting the page's words against
    // the signed content.
    const SheetVerdict verdict = verifySheet(edited, sealPublicKey(kSeed));
    QVERIFY(verdict.signatureHolds && !verdict.valid());
    QCOMPARE(verdict.mismatchedFields, QStringList{QStringLiteral("面试得分")});
    // A broken or foreign file is said so, not verified.
    const QString junk = QDir(c.f.folder()).filePath(QStringLiteral("junk.pdf"));
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 nothing else");
    file.close();
    const SheetVerdict broken = verifySheet(readSheetPdf(junk, sealPublicKey(kSeed)), sealPublicKey(kSeed));
    QVERIFY(!broken.readable);
    QVERIFY(broken.text().startsWith(QStringLiteral("无法核对：")));
}

void TestSheetSeal::databaseChangedSincePrinting() {
    SavedCandidate c;
    const SheetReading reading = readSheetPdf(c.printPdf(PrintMode::TotalMarks), sealPublicKey(kSeed));
    // Each judge now gives 9 and 9, so the interview mark goes from 86 to 36 + 54 = 90. The sheet
    // itself is untouched: its signature holds, and only the comparison with the database can
    // refuse it.
    c.save({QStringLiteral("9"), QStringLiteral("9")});  // a correction after the sheet was printed
    const SheetVerdict verdict = verifySheet(reading, sealPublicKey(kSeed), c.f.db.get());
    QVERIFY(verdict.signatureHolds && !verdict.valid());
    QCOMPARE(verdict.mismatchedFields, (QStringList{QStringLiteral("评委评分"), QStringLiteral("面试得分"),
                                                    QStringLiteral("总成绩")}));
    QVERIFY2(verdict.text().contains(QStringLiteral("数据库里的“面试得分”现为“90”，评分表上是“86”。")),
             qPrintable(verdict.text()));
}

// The seal signs every figure and name the sheet prints: the sheet set again
// from the seal alone is the printed one, cell for cell, in every mode.
void TestSheetSeal::sealSetsTheSameSheet_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("judges");
    QTest::newRow("judges' totals") << int(PrintMode::TotalMarks) << 3;
    QTest::newRow("one item") << int(PrintMode::SingleItem) << 3;
    QTest::newRow("all marks") << int(PrintMode::FullDetail) << 3;
    QTest::newRow("all marks, eleven judges") << int(PrintMode::FullDetail) << 11;
    QTest::newRow("judges' totals, eleven judges") << int(PrintMode::TotalMarks) << 11;
}

// Builds the table twice, once from the input that was sealed and once from what the QR text gives
// back, and compares the two models. A figure or name that is printed but not signed would differ
// or be blank in the second.
void TestSheetSeal::sealSetsTheSameSheet() {
    QFETCH(int, mode);
    QFETCH(int, judges);
    InterviewFixture f{{30, 30, 40}, judges};
    const QString record = f.candidates(QStringLiteral("综合岗"), 1).first();
    QVector<QStringList> marks;
    // The third mark, 30 + j, differs for every judge, so rows signed in a wrong order would show
    // up in the cell comparison. The second adds a decimal figure.
    for (int j = 0; j < judges; ++j)
        marks << QStringList{QString(), QString::number(20 + j % 7), QString::number(21.5 + j % 5), QString::number(30 + j)};
    tallyCandidate(*f.db, f.request(record, marks));
    ScoreSheetInput in;
    in.interviewName = QStringLiteral("测试|面试;\\");  // the table's own separators in a name
    in.subject = QStringLiteral("综合岗");
    in.candidateNumber = QStringLiteral("1");
    in.printDate = QDate(2026, 12, 12);
    const MarksSheet sheet = loadMarksSheet(*f.db, f.code, record);
    in.grid << sheet.headings;
    for (int j = 0; j < sheet.rows.size(); ++j) in.grid << (QStringList{QString::number(sheet.judgeNumbers[j])} + sheet.rows[j]);
    readScoreSheetData(*f.db, f.code, record, &in);
    // Puts the separators into a judge's name as well. This has to follow readScoreSheetData,
    // which fills the judge list, and come before sealing so that the name is signed.
    in.judges[1].name = QStringLiteral("欧阳|晓;燕");

    const SealedSheet seal = sealOfSheet(*f.db, f.code, record, in, PrintMode(mode), 2, f.clock.now(), kSeed);
    // Goes through the QR text and not straight from `seal`, so whatever the encoding loses would
    // be missed in the rebuilt sheet.
    const std::optional<SealedSheet> read = readSealCode(sealQrText(seal));
    QVERIFY(read && sealSignatureHolds(*read, sealPublicKey(kSeed)));
    const std::optional<SheetContent> content = sheetContentOf(*read);
    QVERIFY(content);
    in.seal = sealLines(seal, sealPublicKey(kSeed));
    ScoreSheetInput again = content->input;
    // The seal lines are made from the finished seal and so cannot be part of what it signs; they
    // are copied over to make the seal's own cells comparable.
    again.seal = in.seal;
    const SheetModel printed = scoreSheet(in, PrintMode(mode), 2, QStringLiteral("要素2"));
    // Mode, item and item name come from the signed content and not from the test's values, so a
    // wrongly signed choice would give a different table.
    const SheetModel set = scoreSheet(again, content->mode, content->item, content->itemName);
    // The sizes are compared first because a failed QCOMPARE leaves the function, which keeps the
    // loops below from asking for cells outside a smaller model.
    QCOMPARE(set.rows(), printed.rows());
    QCOMPARE(set.columns(), printed.columns());
    for (int r = 0; r < printed.rows(); ++r)
        for (int c = 0; c < printed.columns(); ++c) {
            QCOMPARE(set.cell(c, r).text, printed.cell(c, r).text);
            QCOMPARE(set.cell(c, r).qrText, printed.cell(c, r).qrText);
        }
    // However long the seal, the sheet stays on its page.
    QVERIFY(printed.totalHeight() <= (PrintMode(mode) == PrintMode::FullDetail ? 1122 : 793));
    // A version 1 code (printed before the table was signed) still reads and verifies.
    SealedSheet old = seal;
    old.version = 1;
    old.setField(SealField::PrintedAs, QString());
    old.setField(SealField::Table, QString());
    // Signed again only after the version and both fields are set; the signature copied from
    // `seal` belongs to the newer content.
    QVERIFY(signSeal(&old, kSeed));
    QVERIFY(sealCodePrinted(old).startsWith(QStringLiteral("KV1 ")));
    const std::optional<SealedSheet> oldRead = readSealCode(sealCodePrinted(old));
    QVERIFY(oldRead && oldRead->version == 1 && sealSignatureHolds(*oldRead, sealPublicKey(kSeed)));
    // With no table in the signed content there is nothing to rebuild a sheet from, so the result
    // is empty although the signature holds.
    QVERIFY(!sheetContentOf(*oldRead));
}

// What a person sees is what is compared: a figure changed in the table's
// text, or covered by a box with another figure drawn on it while the true
// one stays hidden in the file, is named by its place on the sheet.
void TestSheetSeal::changesToThePageAreNamed_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("named");
    QTest::newRow("a judge's total edited") << int(PrintMode::TotalMarks) << QStringLiteral("judge") << QStringLiteral("第5行 评委2 的分数");
    QTest::newRow("an item mark edited") << int(PrintMode::SingleItem) << QStringLiteral("item") << QStringLiteral("第5行 评委1 的分数");
    QTest::newRow("the detail sheet's 最后得分 edited") << int(PrintMode::FullDetail) << QStringLiteral("final")
                                                      << QStringLiteral("最后得分 的折算总分");
    QTest::newRow("最高分 edited") << int(PrintMode::FullDetail) << QStringLiteral("highest") << QStringLiteral("最高分 的折算总分");
    QTest::newRow("最后得分 covered and redrawn") << int(PrintMode::TotalMarks) << QStringLiteral("cover")
                                                 << QStringLiteral("第6行 最后得分");
    QTest::newRow("the words under the sheet covered") << int(PrintMode::TotalMarks) << QStringLiteral("words")
                                                       << QStringLiteral("表下的防伪文字");
}

// The first four cases change the input behind a true seal, so the PDF's text itself is different.
// The other two paint over a true sheet, where the text still says the right thing and only the
// rendered page gives the change away.
void TestSheetSeal::changesToThePageAreNamed() {
    QFETCH(int, mode);
    QFETCH(QString, how);
    QFETCH(QString, named);
    SavedCandidate c;
    QString pdf;
    // Indexes count from 0, so judgeMarks[1] is 评委2, whose 86 becomes 96. The item case likewise
    // turns the first judge's 54 for the second item into 64.
    if (how == QStringLiteral("judge"))
        pdf = c.printForged(PrintMode(mode), [](ScoreSheetInput& in) { in.judgeMarks[1].total = 96; });
    else if (how == QStringLiteral("item"))
        pdf = c.printForged(PrintMode(mode), [](ScoreSheetInput& in) { in.items[1].judgeMarks[0] = 64; });
    else if (how == QStringLiteral("final"))
        pdf = c.printForged(PrintMode(mode), [](ScoreSheetInput& in) { in.results->finalMark = 96; });
    else if (how == QStringLiteral("highest"))
        pdf = c.printForged(PrintMode(mode), [](ScoreSheetInput& in) { in.results->highest = 99; });
    else
        pdf = c.paintOver(PrintMode(mode), [&](QPainter& p, const SheetPrintJob& job) {
            // Row 5 counts from 0 here, while the verdict counts from 1 and names it 第6行. The
            // words under the table are found from the bottom, as the last row but one, whatever
            // the number of rows above.
            if (how == QStringLiteral("cover"))
                coverCell(p, job, 6, 5, QStringLiteral("96"));  // the value beside 最后得分 (three judges: k = 1)
            else
                coverCell(p, job, 0, job.sheet.rows() - 2, QStringLiteral("面试得分：96"));
        }, false);
    QVERIFY(!pdf.isEmpty());
    const SheetReading reading = readSheetPdf(pdf, sealPublicKey(kSeed));
    QVERIFY2(reading.fromQr && reading.seen, qPrintable(reading.problem));
    const SheetVerdict verdict = verifySheet(reading, sealPublicKey(kSeed));
    // None of the changes touches the code, so the signature must still hold and the refusal has
    // to come from the page comparison.
    QVERIFY(verdict.signatureHolds);
    QVERIFY2(!verdict.valid() && verdict.pageCompared, qPrintable(verdict.text()));
    QCOMPARE(verdict.conclusion(), QStringLiteral("结论：无效。"));
    QVERIFY2(verdict.text().contains(named + QStringLiteral("与签名的内容不同")), qPrintable(verdict.text()));
}

// A sheet turned into a picture (no text in the PDF) with a figure painted
// over: only the code can be checked, and that is what is said.
void TestSheetSeal::pictureOfASheetIsOnlyTheCode() {
    SavedCandidate c;
    // The same covering as in the case above that is named by its place, but with no text layer in
    // the PDF.
    const QString pdf = c.paintOver(PrintMode::TotalMarks, [](QPainter& p, const SheetPrintJob& job) {
        coverCell(p, job, 6, 5, QStringLiteral("96"));
    }, true);
    const SheetReading reading = readSheetPdf(pdf, sealPublicKey(kSeed));
    QVERIFY2(reading.fromQr, qPrintable(reading.problem));
    const SheetVerdict verdict = verifySheet(reading, sealPublicKey(kSeed));
    QVERIFY(!verdict.pageCompared);
    QVERIFY(verdict.conclusion() != QStringLiteral("结论：有效。"));
    QVERIFY2(verdict.text().contains(QStringLiteral("只核对了码本身")), qPrintable(verdict.text()));
    // The signed content is listed so that a person can hold it against the paper, which the
    // program could not do here.
    QVERIFY(verdict.text().contains(QStringLiteral("签名的内容：")));
}

// The print preview's printer writing a PDF file (1200 dpi, its own PDF
// engine settings) gives a page that compares clean too: no false alarm.
void TestSheetSeal::printedThroughThePrintDialogVerifies() {
    SavedCandidate c;
    for (const PrintMode mode : {PrintMode::TotalMarks, PrintMode::FullDetail}) {
        // A fresh copy for each mode, because the seal lines belong to one mode's seal.
        ScoreSheetInput in = c.input;
        in.seal = sealLines(sealOfSheet(*c.f.db, c.f.code, c.record, in, mode, 2, c.f.clock.now(), kSeed),
                            sealPublicKey(kSeed));
        const SheetPrintJob job = SavedCandidate::job(in, mode);
        const QString path = QDir(c.f.folder()).filePath(QStringLiteral("printed%1.pdf").arg(int(mode)));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), job.orientation, QMarginsF()));
        // Puts the painter's origin at the corner of the paper, from which the margins given to
        // paintSheet are measured.
        printer.setFullPage(true);
        QPainter painter(&printer);
        paintSheet(job.sheet, painter, printer.resolution(), job.margins);
        // The PDF is complete only once the painter ends, and that must happen before readSheetPdf
        // opens it; the destructor would run too late, at the end of the pass.
        painter.end();
        const SheetVerdict verdict = verifySheet(readSheetPdf(path, sealPublicKey(kSeed)), sealPublicKey(kSeed));
        QVERIFY2(verdict.valid() && verdict.pageCompared, qPrintable(verdict.text()));
    }
}

void TestSheetSeal::photoOfTheCodeVerifies() {
    // A phone's picture: the QR code a little turned and scaled, on grey.
    const SealedSheet good = sampleSeal();
    QImage photo(900, 900, QImage::Format_RGB32);
    photo.fill(QColor(200, 200, 190));
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the middle of the picture, so the rotation turns the code about its own
    // centre. The white square reaches 330 each way, and its corners at most about 368 after 7
    // degrees, so it stays inside the 450 available.
    painter.translate(450, 450);
    painter.rotate(7);
    painter.fillRect(QRectF(-330, -330, 660, 660), Qt::white);
    const QImage code = qrCodeImage(sealQrText(good), 4);
    // The code is stretched to 600 units on a white square of 660, which leaves 30 units of quiet
    // border on each side against the grey.
    painter.drawImage(QRectF(-300, -300, 600, 600), code);
    painter.end();
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("kelvor-seal-photo.png"));
    QVERIFY(photo.save(path));
    const SheetReading reading = readSheetImage(path);
    // Removed before the checks, since a failing QVERIFY returns at once and would leave the file
    // in the shared temporary folder.
    QFile::remove(path);
    QVERIFY2(reading.fromQr, qPrintable(reading.problem));
    const SheetVerdict verdict = verifySheet(reading, sealPublicKey(kSeed));
    // valid() is true on the signature alone when no page was compared, so a caller has to look at
    // pageCompared or the conclusion before trusting the printed figures.
    QVERIFY(verdict.valid());
    // A photo shows no printed words to compare: never "有效" alone.
    QVERIFY(!verdict.pageCompared);
    QCOMPARE(verdict.conclusion(), QStringLiteral("结论：码的签名有效；纸面上的数字须对照签名的内容逐项核对。"));
    QVERIFY(verdict.text().contains(QStringLiteral("只核对了码本身")));
}

void TestSheetSeal::commandLineVerifier() {
    SavedCandidate c;
    const QString pdf = c.printPdf(PrintMode::TotalMarks);
    const QString keyFile = QDir(c.f.folder()).filePath(QStringLiteral("公钥.pem"));
    QFile key(keyFile);
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write(sealPublicKeyPem(sealPublicKey(kSeed)));
    // Closed before the verifier starts, so that the key is on disk and not still in this
    // process's buffer.
    key.close();
    // Runs the verifier as a separate process, waits up to a minute, and returns its exit code
    // with its standard output decoded in the local 8-bit encoding.
    auto run = [](const QStringList& args, QString* out) {
        QProcess verify;
        verify.start(QStringLiteral(KELVOR_VERIFY), args);
        verify.waitForFinished(60000);
        *out = QString::fromLocal8Bit(verify.readAllStandardOutput());
        return verify.exitCode();
    };
    QString out;
    // --folder points the verifier at the interview's data, so the output can also confirm the
    // marks in the database; exit code 0 stands for a valid sheet.
    QCOMPARE(run({keyFile, pdf, QStringLiteral("--folder"), c.f.folder()}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("结论：有效。")) && out.contains(QStringLiteral("数据库里的评分和成绩与评分表一致。")),
             qPrintable(out));
    // The printed code with one character changed.
    const SealedSheet seal = *readSheetPdf(pdf, sealPublicKey(kSeed)).fromCode;
    QString code = sealCode(seal);
    // Picks B when the character is already A, so the code is changed whatever stood there.
    code[30] = code[30] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // Either status will do: a changed character may spoil the decoding or only the signature, as
    // everyCharacterOfTheCodeCounts shows.
    const int status = run({keyFile, QStringLiteral("--code"), code}, &out);
    QVERIFY2(status == 1 || status == 2, qPrintable(out));
    QVERIFY(!out.contains(QStringLiteral("结论：有效。")));
    QCOMPARE(run({QStringLiteral("没有这个文件.pem"), pdf}, &out), 2);
    QVERIFY(out.contains(QStringLiteral("无法读取公钥")));
}

// Files from anyone are read by the bounded child: a page tree that points
// back at itself is stopped by its processor-time bound, a page of square
// metres is refused before it is rendered; each is said in Chinese, soon.
void TestSheetSeal::hostileFilesEndOnlyTheReader_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("said");
    QTest::newRow("a looping page tree") << QStringLiteral("looping-page-tree.pdf") << QStringLiteral("超出了时间或内存的限制");
    // At 72 points to the inch, 7200 points are 100 inches or 2.54 metres a side, far beyond A3.
    QTest::newRow("a 7200 x 7200 point page") << QStringLiteral("page-of-square-metres.pdf") << QStringLiteral("页面大于A3");
}

void TestSheetSeal::hostileFilesEndOnlyTheReader() {
    QFETCH(QString, file);
    QFETCH(QString, said);
    // Two seconds of processor time for the child; however loaded the machine, the wait ends in a minute.
    const SheetReading reading =
        readSheetPdf(QStringLiteral(KELVOR_SOURCE_DIR "/fuzz/regressions/fuzz_sheet_page/") + file, sealPublicKey(kSeed), {2, 60000});
    // Neither form of the seal may come out of such a file, and the problem text has to say which
    // limit ended the reading.
    QVERIFY(!reading.fromQr && !reading.fromCode);
    QVERIFY2(reading.problem.contains(said), qPrintable(reading.problem));
}

// Fonts, painting and printing need an application object, which this macro creates before the
// tests run. The moc file below is included because the test class is declared in a source file
// and not in a header.
QTEST_MAIN(TestSheetSeal)
#include "tst_sheet_seal.moc"
