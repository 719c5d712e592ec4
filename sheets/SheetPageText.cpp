#include "sheets/SheetPageReading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvor {

QByteArray sheetPageText(const SheetPage& page) {
    return QJsonDocument(QJsonObject{{QStringLiteral("qr"), QJsonArray::fromStringList(page.qrTexts)},
                                     {QStringLiteral("text"), page.text},
                                     {QStringLiteral("problem"), page.problem}})
        .toJson(QJsonDocument::Compact);
}

SheetPage sheetPageFromText(const QByteArray& text) {
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    SheetPage page;
    for (const QJsonValue& v : o.value(QStringLiteral("qr")).toArray()) page.qrTexts << v.toString();
    page.text = o.value(QStringLiteral("text")).toString();
    page.problem = o.value(QStringLiteral("problem")).toString();
    return page;
}

}  // namespace kelvor
