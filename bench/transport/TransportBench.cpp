// The transport's chunk steps (processTransport, resetPlayState, the
// signature table, the beat events of pass 1, processChildren) at 64, 256 and
// 1024 frames, playing at 120 BPM and 48 kHz; the per-frame exact advance
// alone, as the transport divides, and with libdivide's precomputed divider
// (both checked bit-identical on the same input before timing). Then the
// metronome rendering a sounding click into a 1024-frame chunk against
// VOLK's volk_32f_s32f_multiply_32f over the same table and gain.

#include <benchmark/benchmark.h>
#include <libdivide.h>
#include <volk/volk.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/master/MetronomeProcessor.h"
#include "tmo/master/TransportNode.h"

namespace {

using tmo::core::MetronomeProcessor;
using tmo::core::TransportNode;

constexpr int64_t TEMPO = int64_t(120) << 32; // trunc(2^32 x 120)
// One beat is 2^32 position units, so TEMPO / DIVISOR is the units per frame: 515396075520 /
// 2880000 is 178956 with 2795520 left over.
constexpr int64_t DIVISOR = 60 * 48000;

// The remainder stays in [0, DIVISOR) and must travel with the position from chunk to chunk, or
// the fractions dropped by the division would add up to drift.
struct Advance {
    int64_t position = 0;
    int64_t remainder = 0;
};

// Carries each frame's remainder into the next dividend, so the steps average out exactly. From
// zero the first step is 178956, the second 178957 (remainder 2711040), and after 24000 frames the
// position is exactly 2^32, one beat. `out` must hold `frames` values.
void plainAdvance(Advance& state, int64_t* out, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t a = TEMPO + state.remainder;
        const int64_t step = a / DIVISOR;
        state.remainder = a % DIVISOR;
        // Stored before the step, so out[0] is the chunk's start and the position left in `state`
        // is the next chunk's start.
        out[i] = state.position;
        state.position += step;
    }
}

void libdivideAdvance(Advance& state, int64_t* out, int32_t frames, const libdivide::divider<int64_t>& divider)
{
    for (int32_t i = 0; i < frames; ++i) {
        const int64_t a = TEMPO + state.remainder;
        const int64_t step = a / divider;
        // The divider yields only a quotient, so the remainder is won back by multiplying. The
        // product never exceeds `a`, so it cannot overflow.
        state.remainder = a - step * DIVISOR;
        out[i] = state.position;
        state.position += step;
    }
}

// Both forms agree on positions and remainders over ten seconds of frames.
bool identical()
{
    const libdivide::divider<int64_t> divider(DIVISOR);
    Advance a, b;
    // Only the first 1000 entries are written; the other 24 stay zero in both, so comparing whole
    // vectors is still right.
    std::vector<int64_t> x(1024), y(1024);
    // 480 chunks of 1000 frames are 480000 frames, ten seconds at 48 kHz, with both states carried
    // across chunks.
    for (int chunk = 0; chunk < 480; ++chunk) {
        plainAdvance(a, x.data(), 1000);
        libdivideAdvance(b, y.data(), 1000, divider);
        if (x != y || a.remainder != b.remainder) {
            return false;
        }
    }
    // The position after the last frame is never written to x or y, so it is compared here.
    return a.position == b.position;
}

// Runs during static initialization, before any benchmark starts, so a mismatch aborts the program
// whichever benchmarks were selected.
const bool checked = [] {
    if (!identical()) {
        std::fprintf(stderr, "libdivide and the transport's division differ\n");
        std::abort();
    }
    return true;
}();

void BM_TransportChunkSteps(benchmark::State& state)
{
    const uint32_t frames = uint32_t(state.range(0));
    TransportNode node(nullptr, 48000.0);
    engine::Context engineContext;
    engineContext.sampleRate = 48000.0;
    engineContext.chunkLength = frames;
    engine::Context context;
    // One chunk runs untimed before readyToStart, so the loop never measures the node's first
    // chunk.
    node.processTransport(&engineContext, 0);
    node.processChildren(&engineContext);
    node.readyToStart();
    for (auto _ : state) {
        node.processTransport(&engineContext, 0);
        node.resetPlayState(&engineContext, &context, 0);
        node.updateTimeSignatureRecords();
        // Set back to zero so that each iteration's beat events start from an empty count.
        node.beatEventCount = 0;
        node.generateBeatEvents(1);
        node.processChildren(&context);
        benchmark::DoNotOptimize(node.playPosition);
    }
    // Counting frames as items makes the rates comparable between chunk sizes.
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_TransportChunkSteps)->Arg(64)->Arg(256)->Arg(1024);

void BM_ExactAdvance(benchmark::State& state)
{
    const int32_t frames = int32_t(state.range(0));
    Advance advance;
    // Holds the largest registered frame count; a larger Arg needs a larger buffer.
    std::vector<int64_t> out(1024);
    for (auto _ : state) {
        plainAdvance(advance, out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_ExactAdvance)->Arg(64)->Arg(256)->Arg(1024);

void BM_LibdivideAdvance(benchmark::State& state)
{
    const int32_t frames = int32_t(state.range(0));
    // Built outside the loop, so the cost of precomputing the divider is not timed.
    const libdivide::divider<int64_t> divider(DIVISOR);
    Advance advance;
    std::vector<int64_t> out(1024);
    for (auto _ : state) {
        libdivideAdvance(advance, out.data(), frames, divider);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}
BENCHMARK(BM_LibdivideAdvance)->Arg(64)->Arg(256)->Arg(1024);

void BM_ClickRender(benchmark::State& state)
{
    MetronomeProcessor processor(48000.0, 1, 1024);
    processor.enabled = true;
    engine::Context context;
    context.chunkLength = 1024;
    context.advancing = true;
    for (auto _ : state) {
        // One click sounding from frame 0 over the whole chunk.
        processor.currentKind = MetronomeProcessor::downbeat;
        // The same factor as in BM_VolkMultiply; the two must change together.
        processor.currentGain = 0.5f;
        processor.playIndex = 0;
        processor.process(&context);
        benchmark::DoNotOptimize(processor.getOutport(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_ClickRender);

void BM_VolkMultiply(benchmark::State& state)
{
    MetronomeProcessor::Table table = MetronomeProcessor::makeClick(48000.0f, 7539.822368615503f, 1.0f);
    std::vector<float> source(1024, 0.0f), out(1024);
    // The copy leaves zeros after the click's end, and needs a table of at most 1024 samples. The
    // loop then reads only the copy.
    std::copy(table.samples, table.samples + table.length, source.begin());
    for (auto _ : state) {
        volk_32f_s32f_multiply_32f(out.data(), source.data(), 0.5f, 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
    MetronomeProcessor::freeTable(table);
}
BENCHMARK(BM_VolkMultiply);

} // namespace
