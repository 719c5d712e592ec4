#pragma once

#include "sheets/SheetSeal.h"

#include <QString>
#include <QStringList>

class QPdfDocument;

namespace kelvor {

// What a person sees on a sheet's page set beside the page Kelvor's own
// renderer makes from the seal's signed content: both are painted at the
// same resolution and compared pixel by pixel, cell by cell, so a figure
// covered by a box and drawn again, or a text edited in the file, is named
// by its place on the sheet; what is hidden under a drawing does not count.
struct SeenComparison {
    bool compared = false;      // the page could be set beside the signed content
    QString sealCode;           // the code of the seal it was compared with
    QStringList differences;    // "第5行 评委2 的分数与签名的内容不同（签名的是“83.6”）"
    QString why;                // why it could not be compared
};

// The first page of `seen` beside the sheet `seal` signs (its foot naming
// `publicKey`'s fingerprint, as the printing computer did).
SeenComparison compareSeenPage(QPdfDocument& seen, const SealedSheet& seal, const QByteArray& publicKey);

// The resolution both pages are compared at, in dots per inch.
inline constexpr int kCompareDpi = 100;

}  // namespace kelvor
