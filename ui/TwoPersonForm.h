#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace kelvor {

// The form in which the chief examiner and the supervisor each type their
// own PIN (hidden), with a reason when `reasonCaption` is given. Runs
// through the prompt door; nothing when it is cancelled.
struct TwoPersonAnswer {
    QString chiefPin;
    QString supervisorPin;
    QString reason;
};
std::optional<TwoPersonAnswer> askBothPins(QWidget* parent, const QString& title, const QString& chiefName,
                                           const QString& supervisorName, const QString& reasonCaption = QString());

}  // namespace kelvor
