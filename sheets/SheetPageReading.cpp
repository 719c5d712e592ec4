/*
 * Reads a PDF or a photo and gathers what its first page shows: the texts of its QR codes and, for
 * a PDF, its own text and how it compares with the sheet its seal signs. readSheetPage checks the
 * sizes first, then decodes or renders, and passes the picture through greyOnWhite to zbar. The
 * seal is looked for once both the QR texts and the page text are in, since sealOnPage falls back
 * from one to the other. A failure comes back as a page holding just `problem`.
 */
#include "sheets/SheetPageReading.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>

#include <memory>
#include <zbar.h>

using namespace zbar;  // the C interface, declared inside a namespace for C++

namespace kelvor {

namespace {

// QR codes are looked for at this resolution: a large seal's modules are
// then four pixels or more.
constexpr int kRenderDpi = 300;
// A photo larger than this many pixels is not read (a phone's is about 12 million).
constexpr qint64 kLargestImagePixels = 60LL * 1000 * 1000;

SheetPage refusal(const QString& why) {
    SheetPage page;
    page.problem = why;
    return page;
}

}  // namespace

QImage greyOnWhite(const QImage& rendered) {
    QImage opaque(rendered.size(), QImage::Format_RGB32);
    // Areas a page leaves undrawn are transparent; the fill makes them white paper, so that dark
    // modules stand out.
    opaque.fill(Qt::white);
    {
        // The inner block ends the painter before the image is converted.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, rendered);
    }
    return opaque.convertToFormat(QImage::Format_Grayscale8);
}

QStringList qrTextsInImage(const QImage& source) {
    if (source.isNull()) return {};
    const QImage gray = greyOnWhite(source);
    QByteArray pixels;
    pixels.reserve(gray.width() * gray.height());
    // Copied row by row because QImage pads each scan line to a multiple of four bytes, while zbar
    // reads Y800 as width × height bytes: a row 101 pixels wide takes 104 bytes here, and 101 are
    // copied.
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
    std::unique_ptr<zbar_image_scanner_t, decltype(&zbar_image_scanner_destroy)> scanner(zbar_image_scanner_create(),
                                                                                          &zbar_image_scanner_destroy);
    // Switches every symbology off before QR is switched on; the other order would leave QR off as
    // well.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    std::unique_ptr<zbar_image_t, decltype(&zbar_image_destroy)> image(zbar_image_create(), &zbar_image_destroy);
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), unsigned(gray.width()), unsigned(gray.height()));
    // No cleanup handler is given: `pixels` keeps the bytes and, declared before `image`, outlives
    // it.
    zbar_image_set_data(image.get(), pixels.constData(), unsigned(pixels.size()), nullptr);
    QStringList texts;
    if (zbar_scan_image(scanner.get(), image.get()) > 0)
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image.get()); s; s = zbar_symbol_next(s))
            texts << QString::fromUtf8(zbar_symbol_get_data(s), int(zbar_symbol_get_data_length(s)));
    return texts;
}

namespace {

// The seal the page is compared with: its QR code's, else its printed code's.
std::optional<SealedSheet> sealOnPage(const SheetPage& page) {
    for (const QString& t : page.qrTexts)
        if (std::optional<SealedSheet> seal = readSealCode(t)) return seal;
    return readSealCode(sealCodeInPageText(page.text));
}

}  // namespace

SheetPage readSheetPage(const QString& path, SheetFileKind kind, const QByteArray& publicKey) {
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() > kLargestSheetFileBytes)
        return refusal(QStringLiteral("找不到这个文件，或它大于64MB：") + path);
    SheetPage page;
    if (kind == SheetFileKind::Image) {
        QImageReader reader(path);
        // Asked of the reader before any pixel is decoded; a file whose size it cannot tell is
        // refused too. The qint64 below keeps the product from overflowing an int.
        const QSize size = reader.size();
        if (!size.isValid() || qint64(size.width()) * size.height() > kLargestImagePixels)
            return refusal(QStringLiteral("无法读取这个图片文件（已损坏，或大于6000万像素）：") + path);
        QImage image;
        if (!reader.read(&image)) return refusal(QStringLiteral("无法读取这个图片文件：") + path);
        page.qrTexts = qrTextsInImage(image);
        return page;
    }
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None || pdf.pageCount() < 1)
        return refusal(QStringLiteral("无法打开这个PDF文件（已损坏，或不是PDF）：") + path);
    const QSizeF points = pdf.pagePointSize(0);
    // With both sides at most 1200 points, the rendering below stays within 5000 × 5000 pixels
    // (1200 × 300 / 72).
    if (!points.isValid() || points.width() > kLargestSheetPoints || points.height() > kLargestSheetPoints)
        return refusal(QStringLiteral("这个PDF的页面大于A3，不是Kelvor打印的评分表：") + path);
    const QImage rendered = pdf.render(0, (points * kRenderDpi / 72.0).toSize());
    page.qrTexts = qrTextsInImage(rendered);
    page.text = pdf.getAllText(0).text();
    if (const std::optional<SealedSheet> seal = sealOnPage(page)) page.seen = compareSeenPage(pdf, *seal, publicKey);
    return page;
}

}  // namespace kelvor
