#pragma once

#include "sheets/SheetPageComparison.h"
#include "sheets/SheetSeal.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kelvor {

class Database;

// Checking a score sheet's seal: from its PDF (the QR code read from the
// rendered page with zbar, and the printed figures and code from its text),
// from a photo or scan of the QR code, or from the code typed in.

// What a sheet gave: the seal its QR code carries, the one its printed code
// carries, the figures printed in words under the sheet (as a seal without
// signature) and, for a PDF, its page as seen beside the sheet the seal
// signs. Whatever could not be read stays empty.
struct SheetReading {
    std::optional<SealedSheet> fromQr;
    std::optional<SealedSheet> fromCode;
    std::optional<SealedSheet> printedFigures;
    std::optional<SeenComparison> seen;
    QString problem;  // why nothing could be read
};

// A PDF or a photo comes from anyone: it is read by the child process
// kelvor-sheet-reader, which the processor-time bound ends and which is
// killed when the whole wait runs out.
struct SheetReaderBounds {
    int processorSeconds = 20;
    int waitMs = 30000;
};
QString sheetReaderProgram();

// `publicKey` is the key the sheet is checked with: the page set from the
// signed content names its fingerprint at the foot, as the printed one does.
SheetReading readSheetPdf(const QString& path, const QByteArray& publicKey, const SheetReaderBounds& bounds = {});
SheetReading readSheetImage(const QString& path, const SheetReaderBounds& bounds = {});
SheetReading readSheetCode(const QString& text);

// The verdict, in Chinese lines: valid or not, which field does not match,
// and (with a database) whether the figures still match it and whether its
// journal still reaches the sheet's head.
struct SheetVerdict {
    bool readable = false;
    bool signatureHolds = false;
    QStringList mismatchedFields;  // printed beside the signed content, or the database's now
    QStringList lines;

    // Whether the page as seen could be set beside the signed content: not
    // for a photo of the QR code, a typed code, a PDF that is only a picture
    // of a sheet, or a sheet whose seal does not sign its table.
    bool pageCompared = false;

    bool valid() const { return readable && signatureHolds && mismatchedFields.isEmpty(); }
    // The conclusion as said to a person: never "有效" alone where only the
    // code could be checked.
    QString conclusion() const;
    QString text() const { return lines.join(QLatin1Char('\n')); }
};

SheetVerdict verifySheet(const SheetReading& reading, const QByteArray& publicKey, Database* db = nullptr);

}  // namespace kelvor
