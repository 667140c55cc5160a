// One audio block of a note input: 128 events written by the input side and
// read by the audio side, placed in the block. Ours: NoteInputRing::push and
// readNoteInputEvents. Peer: moodycamel's ReaderWriterQueue with the same
// entries, peeking each entry to place it exactly as readNoteInputEvents does.
// Both run on one thread, interleaved by the benchmark's repetitions.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include <readerwriterqueue/readerwriterqueue.h>

#include "engine/core/Context.h"
#include "midiserver/MidiInputDispatch.h"
#include "midiserver/MidiProvider.h"

namespace {

constexpr int32_t eventsPerBlock = 128;
constexpr int64_t blockStart = 1'000'000'000'000;

engine::Context blockContext()
{
    engine::Context context;
    context.blockTime = blockStart;
    context.sampleRate = 48000;
    context.chunkLength = 256;
    return context;
}

// Event i lies i * 20 us into the block: 0.96 frames apart, all inside 256 frames.
int64_t eventTime(int32_t i) { return blockStart + int64_t(i) * 20'000; }

void BM_NoteInputRing(benchmark::State& state)
{
    const engine::Context context = blockContext();
    MidiSystem::NoteInputRing& ring = MidiSystem::noteInputRings[100];
    ring.clear();
    uint64_t out[eventsPerBlock];
    for (auto _ : state) {
        for (int32_t i = 0; i < eventsPerBlock; ++i) {
            ring.push(eventTime(i), 0x90u | uint32_t(i) << 8 | 100u << 16, "bench", 100);
        }
        const int32_t n = readNoteInputEvents(100, out, eventsPerBlock, &context);
        benchmark::DoNotOptimize(out);
        if (n != eventsPerBlock) {
            state.SkipWithError("lost events");
        }
    }
    state.SetItemsProcessed(state.iterations() * eventsPerBlock);
}

struct Entry {
    int64_t time;
    uint32_t message;
};

void BM_ReaderWriterQueue(benchmark::State& state)
{
    const engine::Context context = blockContext();
    moodycamel::ReaderWriterQueue<Entry> queue(1024);
    uint64_t out[eventsPerBlock];
    const double framesPerNano = 1e-9 * context.sampleRate;
    const double latency = double(uint32_t(context.latencyFrames));
    const int32_t frameOffset = -int32_t(context.chunkOffset);
    const int32_t blockLength = int32_t(context.chunkLength);
    for (auto _ : state) {
        for (int32_t i = 0; i < eventsPerBlock; ++i) {
            queue.try_enqueue(Entry{eventTime(i), 0x90u | uint32_t(i) << 8 | 100u << 16});
        }
        int32_t n = 0;
        while (n < eventsPerBlock) {
            const Entry* entry = queue.peek();
            if (entry == nullptr) {
                break;
            }
            const double frames = std::fma(double(entry->time - context.blockTime), framesPerNano, -latency);
            const int64_t offset = int64_t(frames) + frameOffset;
            if (offset >= blockLength) {
                break;
            }
            out[n++] = uint64_t(entry->message) << 32 | uint64_t(offset > 0 ? offset : 0) << 8;
            queue.pop();
        }
        benchmark::DoNotOptimize(out);
        if (n != eventsPerBlock) {
            state.SkipWithError("lost events");
        }
    }
    state.SetItemsProcessed(state.iterations() * eventsPerBlock);
}

BENCHMARK(BM_NoteInputRing)->Repetitions(15)->ReportAggregatesOnly(false)->DisplayAggregatesOnly(true);
BENCHMARK(BM_ReaderWriterQueue)->Repetitions(15)->ReportAggregatesOnly(false)->DisplayAggregatesOnly(true);

} // namespace
