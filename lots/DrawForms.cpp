/*
 * Holds the steps lot forms share around storing a draw: insisting on a supervisor's name,
 * collecting consent to a change, and previewing the record.
 */
#include "lots/DrawForms.h"

#include "lots/DrawRecordSheet.h"
#include "links/PinAttempts.h"
#include "sheets/SheetSeal.h"
#include "ui/Prompt.h"
#include "ui/TwoPersonForm.h"
#include "ui/WorkbenchContext.h"

#include <QLineEdit>

namespace kelvor {

bool supervisorNamed(QWidget* form, QLineEdit* supervisor) {
    if (!supervisor->text().trimmed().isEmpty()) return true;
    Prompt::warning(form, QStringLiteral("请填写监督人的姓名，抽签记录上要写明。"));
    supervisor->setFocus();
    return false;
}

bool askChangeConsent(QWidget* parent, WorkbenchContext& context, const QString& title, const QString& needs,
                      std::optional<PublishedChangeConsent>* consent) {
    // Cleared first, so that cancelling or a thrown error leaves no older consent behind. True
    // with an empty consent means that none was needed.
    consent->reset();
    if (needs.isEmpty()) return true;
    const std::optional<TwoPersonAnswer> answer =
        askBothPins(parent, QStringLiteral("%1（%2）").arg(title, needs), publicationSignerName(context.db, kChiefExaminer),
                    publicationSignerName(context.db, kSupervisor), QStringLiteral("改动原因："));
    if (!answer) return false;
    *consent = PinAttempts(context.programFolder).run(context.clock.now(), [&] {
        // Checked inside PinAttempts::run, so that a wrong PIN is counted.
        return consentToChange(context.db, answer->chiefPin, answer->supervisorPin, answer->reason);
    });
    return true;
}

void previewDrawRecord(QWidget* parent, const WorkbenchContext& context, const DrawRecord& record) {
    // The sheet gets the public key derived from the seed, not the seed itself; without a seed it
    // gets an empty key.
    previewSheet(parent, drawRecordJob(record, context.sheetSigningSeed.isEmpty() ? QByteArray()
                                                                                  : sealPublicKey(context.sheetSigningSeed)));
}

}  // namespace kelvor
