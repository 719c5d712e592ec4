// Cutting one write of many short texts: 1 MB of countdown texts (as a
// flood on Tikora's port brings them) and 1 MB of an old client's unsigned
// entry texts. The cut must cost the write's length once, not its square.
#include "links/MessageFramer.h"
#include "store/Limits.h"

#include <benchmark/benchmark.h>

using namespace kelvor;

namespace {

void cutWhole(benchmark::State& state, const QByteArray& text, const MessageCutter& cutter) {
    const qsizetype bytes = state.range(0);
    QByteArray write;
    while (write.size() < bytes) write += text;
    qint64 messages = 0;
    const auto count = [&](const QByteArray&) {
        ++messages;
        return true;
    };
    for (auto _ : state) {
        // As a connection's framer reads it: at most the message bound (and
        // one byte) held at a time, cut after every read.
        QByteArray buffer;
        messages = 0;
        for (qsizetype at = 0; at < write.size();) {
            const qsizetype room = limits::kLinkMessageBytes + 1 - buffer.size();
            buffer += write.mid(at, room);
            at += room;
            takeMessages(buffer, cutter, Quiet::None, count);
        }
        takeMessages(buffer, cutter, Quiet::Long, count);
        benchmark::DoNotOptimize(buffer);
    }
    state.counters["messages"] = double(messages);
    state.SetBytesProcessed(state.iterations() * write.size());
}

void BM_CountdownTextsInOneWrite(benchmark::State& state) { cutWhole(state, "start600", cutCountdownText); }
BENCHMARK(BM_CountdownTextsInOneWrite)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

void BM_UnsignedEntryTextsInOneWrite(benchmark::State& state) {
    cutWhole(state, "start1:0001:80:85:90:70:95", cutEntryText);
}
BENCHMARK(BM_UnsignedEntryTextsInOneWrite)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
