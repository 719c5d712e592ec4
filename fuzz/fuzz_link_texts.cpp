// Every text a link receives: the cutters of the three links (each cut must
// consume input and stay inside the buffer), the signed-message suffix, the
// delimited split, the entry payload, the display fields and the mark reader.
#include "core/Marks.h"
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

// The framer's loop without a socket: whole messages off the front, the rest
// taken whole when the line goes quiet.
void cutAll(QByteArray buffer, const MessageCutter& cutter) {
    for (bool quiet : {false, true}) {
        while (!buffer.isEmpty()) {
            qsizetype skip = 0;
            while (skip < buffer.size() && static_cast<unsigned char>(buffer[skip]) <= 32) ++skip;
            buffer.remove(0, skip);
            if (buffer.isEmpty()) break;
            qsizetype length = cutter(buffer, quiet);
            if (length > buffer.size()) std::abort();  // a cut past the end
            if (length <= 0) {
                if (!quiet) break;
                length = buffer.size();
            }
            buffer.remove(0, length);
        }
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
