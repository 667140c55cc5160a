// Routing destinations against plain vector libraries on the same input.
//
// Audio: S stereo sources of random samples listed in a destination (stereo,
// or mono: the fold 0.5 x (L + R)); one chunk of the destination's process.
// VOLK: the same sources summed into an interleaved buffer with
// volk_32f_x2_add_32f (the first copied), and for mono the sum deinterleaved,
// added and halved with VOLK's kernels.
//
// Notes: S note sources of E events each, every source in time order, listed
// in a note destination; one chunk of its merge (append, track held keys,
// stable sort). Peer: the same events appended to a vector and ordered with
// std::stable_sort by time.

#include <benchmark/benchmark.h>

#include <volk/volk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/routing/AudioDestinationNode.h"
#include "tmo/routing/NoteDestinationNode.h"
#include "tmo/routing/SelectableAudioSourceNode.h"
#include "tmo/routing/SelectableNoteSourceNode.h"

namespace {

// Four benchmarks form two pairs, each timing a destination node against a library doing the same
// job on identically seeded input. For the nodes, outports are filled first, wrapped in source
// nodes and inserted by message; the current source count serves as the index, so sources keep
// their creation order. After the last insertion updateProcessFunc is called, and only then does
// the timed loop call processFunc. The peers read the same outports or event streams directly.
// Sources are declared before the destination that refers to them, so they outlive it.
void list(tmo::core::DestinationIoBusNode& destination, tmo::core::EngineObjectNode& source)
{
    engine::ArgumentsToNode arguments;
    arguments.addInt(int32_t(destination.getSourceCount()));
    arguments.addSenderPointer(&source);
    destination.processMessage(tmo::core::DestinationIoBusNode::INSERT_SOURCE_MESSAGE, &arguments);
}

// Builds matching lists: nodes[s] reads from outports[s]. The nodes hold plain pointers to
// outports owned here, and as outports is declared first, the nodes are destroyed before them. The
// seed is fixed, so both audio benchmarks sum the same samples for a given size.
struct AudioSources {
    AudioSources(std::size_t count, uint32_t frames)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        for (std::size_t s = 0; s < count; ++s) {
            outports.push_back(std::make_unique<engine::AudioOutport>(frames, 2));
            engine::AudioBuffer& buffer = *outports.back()->getBuffer();
            buffer.layout = 2;
            for (uint32_t i = 0; i < 2 * frames; ++i) {
                buffer.samples()[i] = sample(random);
            }
            nodes.push_back(std::make_unique<tmo::core::SelectableAudioSourceNode>(nullptr));
            nodes.back()->setSourceOutport(outports.back().get());
            nodes.back()->active = true;
        }
    }
    std::vector<std::unique_ptr<engine::AudioOutport>> outports;
    std::vector<std::unique_ptr<tmo::core::SelectableAudioSourceNode>> nodes;
};

void destinationSum(benchmark::State& state)
{
    const auto count = std::size_t(state.range(0));
    const auto frames = uint32_t(state.range(1));
    const auto channels = uint32_t(state.range(2));
    // Declared ahead of the sources and the destination, so the engine is built first and torn
    // down last.
    engine::test::TestEngine engine(48000, frames);
    AudioSources sources(count, frames);
    tmo::core::AudioDestinationNode destination(nullptr, channels);
    for (auto& node : sources.nodes) {
        list(destination, *node);
    }
    destination.updateProcessFunc();
    engine::Context context{};
    // The chunk length equals the frame count the outports were made with, so one call covers each
    // source buffer exactly once.
    context.chunkLength = frames;
    for (auto _ : state) {
        destination.processFunc.call(&context);
        benchmark::DoNotOptimize(destination.getOutputBuffer().samples());
        benchmark::ClobberMemory();
    }
}

void volkSum(benchmark::State& state)
{
    const auto count = std::size_t(state.range(0));
    const auto frames = uint32_t(state.range(1));
    const auto channels = uint32_t(state.range(2));
    engine::test::TestEngine engine(48000, frames);
    AudioSources sources(count, frames);
    // VOLK picks aligned kernels only when the pointers meet this alignment, so the work buffers
    // come from volk_malloc, and they must go back through volk_free.
    const std::size_t alignment = volk_get_alignment();
    auto* sum = static_cast<float*>(volk_malloc(2 * frames * sizeof(float), alignment));
    auto* left = static_cast<float*>(volk_malloc(frames * sizeof(float), alignment));
    auto* right = static_cast<float*>(volk_malloc(frames * sizeof(float), alignment));
    for (auto _ : state) {
        // Copying the first source replaces clearing the buffer and adding it, and it needs at
        // least one source. With a count of 1 the loop below does not run, so the stereo case is a
        // bare memcpy.
        std::memcpy(sum, sources.outports[0]->getBuffer()->samples(), 2 * frames * sizeof(float));
        for (std::size_t s = 1; s < count; ++s) {
            volk_32f_x2_add_32f(sum, sum, sources.outports[s]->getBuffer()->samples(), 2 * frames);
        }
        if (channels == 1) {
            // An interleaved left/right pair has the layout of one complex number, so splitting
            // real and imaginary parts yields left and right. The count is therefore frames, not
            // floats. L = 0.4 and R = 0.2 then end up as 0.6 * 0.5 = 0.3.
            volk_32fc_deinterleave_32f_x2(left, right, reinterpret_cast<const lv_32fc_t*>(sum), frames);
            volk_32f_x2_add_32f(left, left, right, frames);
            volk_32f_s32f_multiply_32f(left, left, 0.5f, frames);
        }
        // The stereo result is in sum and the mono result in left, so both pointers are kept
        // visible to the compiler.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(left);
        benchmark::ClobberMemory();
    }
    volk_free(right);
    volk_free(left);
    volk_free(sum);
}

// Gives 2 * 3 * 2 = 12 configurations. Channels form the outer loop but go last in Args, because
// the benchmarks read sources, frames and channels as ranges 0, 1 and 2.
void audioArguments(benchmark::internal::Benchmark* benchmark)
{
    for (int64_t channels : {2, 1}) {
        for (int64_t count : {1, 8, 64}) {
            for (int64_t frames : {64, 256}) {
                benchmark->Args({count, frames, channels});
            }
        }
    }
}

// Per source, `events` note-ons and note-offs in time order over a 1024-frame block.
std::vector<std::vector<engine::NoteEvent>> noteStreams(std::size_t count, std::size_t events)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> frame(0, 1023);
    std::uniform_int_distribution<int32_t> key(0, 127);
    std::vector<std::vector<engine::NoteEvent>> streams(count);
    for (auto& stream : streams) {
        std::vector<int32_t> frames(events);
        for (int32_t& f : frames) {
            f = frame(random);
        }
        // Times are drawn at random and sorted before any event is built, which puts each stream
        // in time order. Duplicates are kept, so several events may share a frame.
        std::sort(frames.begin(), frames.end());
        for (std::size_t i = 0; i < events; ++i) {
            engine::NoteEvent event{};
            event.time = engine::frameToTime(frames[i]);
            // Types simply alternate by position while keys are drawn independently, so an event
            // need not share its key with the one before it.
            event.type = int32_t(i % 2);
            event.key = key(random);
            event.velocity = 0.5f;
            stream.push_back(event);
        }
    }
    return streams;
}

void destinationMerge(benchmark::State& state)
{
    const auto count = std::size_t(state.range(0));
    const auto events = std::size_t(state.range(1));
    const auto streams = noteStreams(count, events);
    std::vector<std::unique_ptr<engine::EventOutport>> outports;
    std::vector<std::unique_ptr<tmo::core::SelectableNoteSourceNode>> nodes;
    tmo::core::NoteDestinationNode destination(nullptr);
    for (const auto& stream : streams) {
        outports.push_back(std::make_unique<engine::EventOutport>(engine::port_type::kNoteEvents, 256));
        // Appending in stream order preserves the time order within each source.
        for (const engine::NoteEvent& event : stream) {
            outports.back()->getBuffer()->append(event);
        }
        nodes.push_back(std::make_unique<tmo::core::SelectableNoteSourceNode>(nullptr));
        nodes.back()->setSourceOutport(outports.back().get());
        list(destination, *nodes.back());
    }
    destination.updateProcessFunc();
    engine::Context context{};
    // Covers frames 0 to 1,023, the whole range noteStreams draws from, so every event falls
    // inside the chunk.
    context.chunkLength = 1024;
    for (auto _ : state) {
        destination.processFunc.call(&context);
        benchmark::DoNotOptimize(destination.getOutport(0));
        benchmark::ClobberMemory();
    }
}

void stableSortMerge(benchmark::State& state)
{
    const auto count = std::size_t(state.range(0));
    const auto events = std::size_t(state.range(1));
    const auto streams = noteStreams(count, events);
    std::vector<engine::NoteEvent> merged;
    // Reserved once for the full count, and clear keeps the capacity, so appending never
    // reallocates inside the timed loop.
    merged.reserve(count * events);
    for (auto _ : state) {
        merged.clear();
        for (const auto& stream : streams) {
            merged.insert(merged.end(), stream.begin(), stream.end());
        }
        // Events are appended source by source, and a stable sort keeps equal times in that order:
        // if sources 0 and 1 both have an event at frame 10, source 0's comes first. A plain sort
        // would not promise this.
        std::stable_sort(merged.begin(), merged.end(),
                         [](const engine::NoteEvent& a, const engine::NoteEvent& b) { return a.time < b.time; });
        benchmark::DoNotOptimize(merged.data());
        benchmark::ClobberMemory();
    }
}

// Gives four configurations, from 2 * 16 = 32 events to 8 * 256 = 2,048 per merge.
void noteArguments(benchmark::internal::Benchmark* benchmark)
{
    for (int64_t count : {2, 8}) {
        for (int64_t events : {16, 256}) {
            benchmark->Args({count, events});
        }
    }
}

BENCHMARK(destinationSum)->Apply(audioArguments);
BENCHMARK(volkSum)->Apply(audioArguments);
BENCHMARK(destinationMerge)->Apply(noteArguments);
BENCHMARK(stableSortMerge)->Apply(noteArguments);

} // namespace
