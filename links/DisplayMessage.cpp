#include "links/DisplayMessage.h"

#include "links/DelimitedSplit.h"
#include "links/LinkClient.h"

namespace kelvor {

QString displayMessage(const QString& heading, const QString& number, const QString& score) {
    return QStringLiteral("start") + heading + QStringLiteral(":考生序号：") + number + QStringLiteral(":面试得分：") +
           score + QStringLiteral(": ");
}

std::optional<QStringList> displayFields(const QString& received) {
    const QString text = trimControl(received);
    if (text == QStringLiteral("stop") || text == QStringLiteral("over") || text.size() <= 5 ||
        !text.startsWith(QStringLiteral("start")))
        return std::nullopt;
    return splitDelimited(text.mid(5), QLatin1Char(':'));
}

}  // namespace kelvor
