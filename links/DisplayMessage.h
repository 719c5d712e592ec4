#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kelvor {

// The score display message: "start", the heading, ":考生序号：", the
// candidate's number, ":面试得分：", the score and ": ".
QString displayMessage(const QString& heading, const QString& number, const QString& score);

// What the score display makes of a received text: the fields after "start"
// cut at ":" (heading, number line, score line, last line), or nothing for a
// text it ignores ("stop", "over", five characters or fewer, no "start").
std::optional<QStringList> displayFields(const QString& received);

}  // namespace kelvor
