#pragma once

#include "sheets/SheetPageComparison.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QImage;

namespace kelvor {

// What a score sheet's file shows, read by the child process
// kelvor-sheet-reader (a PDF or a photo comes from anyone, so it is opened
// only there, bounded in memory and processor time): every QR code's text
// found on its first page and, for a PDF, the page's text and the page as
// seen set beside the one its seal signs. Pages larger than a sheet (A3,
// either way up) are refused before they are rendered.
struct SheetPage {
    QStringList qrTexts;
    QString text;
    SeenComparison seen;
    QString problem;  // why the file could not be read; the rest is then empty
};

enum class SheetFileKind { Pdf, Image };

// In the child: reads the file; a PDF's page is compared with the sheet its
// seal signs, its foot naming `publicKey`.
SheetPage readSheetPage(const QString& path, SheetFileKind kind, const QByteArray& publicKey = {});

// The printed code in a page's text: what follows "防伪码：" up to "用Kelvor".
QString sealCodeInPageText(const QString& pageText);
// Every QR code's text found in an image.
QStringList qrTextsInImage(const QImage& image);
// A rendered page (transparent where nothing is drawn) laid on white, in grey.
QImage greyOnWhite(const QImage& rendered);

// The child's answer on its standard output, and its reading back.
QByteArray sheetPageText(const SheetPage& page);
SheetPage sheetPageFromText(const QByteArray& text);

// The largest page accepted, in points (A3 is 842 × 1191).
inline constexpr double kLargestSheetPoints = 1200;
// The largest file accepted.
inline constexpr qint64 kLargestSheetFileBytes = 64 * 1024 * 1024;

}  // namespace kelvor
