// Every text a link receives: the cutters of the three links (each cut must
// consume input and stay inside the buffer), the signed-message suffix, the
// delimited split, the entry payload, the display fields and the mark reader.
#include "scoring/Marks.h"
#include "fuzz/FuzzInput.h"
#include "links/DelimitedSplit.h"
#include "links/DisplayMessage.h"
#include "links/EntryPayload.h"
#include "links/Gbk.h"
#include "links/MessageFramer.h"
#include "links/SignedMessage.h"

#include <cstdlib>

using namespace kelvor;

namespace {

// The framer's loop without a socket; every message must come from the input.
void cutAll(QByteArray buffer, const MessageCutter& cutter) {
    qsizetype taken = 0;
    const qsizetype size = buffer.size();
    for (bool keep : {false, true}) {
        QByteArray bytes = buffer;
        taken = 0;
        for (Quiet quiet : {Quiet::None, Quiet::Long})
            takeMessages(
                bytes, cutter, quiet,
                [&](const QByteArray& one) {
                    taken += one.size();
                    if (one.isEmpty() || taken > size) std::abort();
                    return true;
                },
                keep);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    cutAll(bytes, cutEntryText);
    cutAll(bytes, cutDisplayText);
    cutAll(bytes, cutCountdownText);
    signedMessageLength(bytes);
    const OpenedMessage message = openMessage(bytes, "key");
    const QString text = fromGbk(message.text);
    splitDelimited(text, QLatin1Char(':'));
    splitDelimited(text, QLatin1Char(';'));
    displayFields(text);
    EntryMarks marks;
    if (parseEntryPayload(text.mid(5), &marks)) {
        QVector<QStringList> matrix;
        for (const QStringList& group : marks.groups) matrix << group;
        checkMarks(matrix, 3);
        for (const QStringList& group : marks.groups)
            for (const QString& field : group) readMark(field);
    }
    return 0;
}
