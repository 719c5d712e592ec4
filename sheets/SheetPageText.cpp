/*
 * Carries a SheetPage from the child process to its parent as compact JSON, and cuts the printed
 * code out of a page's text. Writer and reader agree only through the key names, those nested
 * under "seen" included: a key renamed on one side reads as empty on the other, with no error.
 */
#include "sheets/SheetPageReading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvor {

QByteArray sheetPageText(const SheetPage& page) {
    return QJsonDocument(QJsonObject{{QStringLiteral("qr"), QJsonArray::fromStringList(page.qrTexts)},
                                     {QStringLiteral("text"), page.text},
                                     {QStringLiteral("seen"),
                                      QJsonObject{{QStringLiteral("compared"), page.seen.compared},
                                                  {QStringLiteral("code"), page.seen.sealCode},
                                                  {QStringLiteral("differences"),
                                                   QJsonArray::fromStringList(page.seen.differences)},
                                                  {QStringLiteral("why"), page.seen.why}}},
                                     {QStringLiteral("problem"), page.problem}})
        .toJson(QJsonDocument::Compact);
}

QString sealCodeInPageText(const QString& pageText) {
    const int start = int(pageText.indexOf(QStringLiteral("防伪码：")));
    if (start < 0) return {};
    // Searched from the label on, so an earlier mention does not count. The label is four
    // characters long: found at 10 with the end at 30, it gives mid(14, 16). With no end mark, -1
    // takes the rest of the text.
    const int end = int(pageText.indexOf(QStringLiteral("用Kelvor"), start));
    return pageText.mid(start + 4, end < 0 ? -1 : end - start - 4);
}

SheetPage sheetPageFromText(const QByteArray& text) {
    // Text that is not a JSON object gives an empty object here, and so a page of empty fields.
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    SheetPage page;
    for (const QJsonValue& v : o.value(QStringLiteral("qr")).toArray()) page.qrTexts << v.toString();
    page.text = o.value(QStringLiteral("text")).toString();
    page.problem = o.value(QStringLiteral("problem")).toString();
    const QJsonObject seen = o.value(QStringLiteral("seen")).toObject();
    page.seen.compared = seen.value(QStringLiteral("compared")).toBool();
    page.seen.sealCode = seen.value(QStringLiteral("code")).toString();
    for (const QJsonValue& v : seen.value(QStringLiteral("differences")).toArray()) page.seen.differences << v.toString();
    page.seen.why = seen.value(QStringLiteral("why")).toString();
    return page;
}

}  // namespace kelvor
