#pragma once

#include "lots/DrawRecord.h"
#include "scoring/Publication.h"

#include <optional>

class QLineEdit;
class QWidget;

namespace kelvor {

struct WorkbenchContext;

// What the lot forms share when they store a draw.

// The supervisor's name is given (the record names them); otherwise said,
// with the cursor put in its box.
bool supervisorNamed(QWidget* form, QLineEdit* supervisor);

// Where `needs` says why a draw changes one made before, both PINs and a
// reason are asked (`title` names the change) and checked, counting wrong
// PINs; `consent` then holds them. False when the people cancelled. Throws
// DbError for a wrong PIN or a wait.
bool askChangeConsent(QWidget* parent, WorkbenchContext& context, const QString& title, const QString& needs,
                      std::optional<PublishedChangeConsent>* consent);

// The stored record's print preview, its key named by its fingerprint.
void previewDrawRecord(QWidget* parent, const WorkbenchContext& context, const DrawRecord& record);

}  // namespace kelvor
