// The audio utility atoms' processors per block (64 and 256 frames) against
// Faust programs of the same equations, the standard library's generator and
// distribution, and memcpy. One program per instruction-set build; report
// the ratios (a loaded machine gives ratios, not absolutes).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "FaustAudioPrograms.h"
#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/Events.h"
#include "support/TestEngine.h"
#include "tmo/audio/AudioUtilityAtomProcessors.h"
#include "tmo/audio/BufferAtomProcessors.h"
#include "tmo/audio/LevelAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace {

using namespace tmo::common_atoms;
using tmo::test::AudioSource;
using tmo::test::EventSource;
using tmo::test::makeProcessor;

// Port types for makeProcessor and EventSource; an AudioSource on a STEREO port is built with 2
// channels, one on a MONO port with the default.
constexpr engine::PortType MONO = 0, STEREO = 1, INT_VALUES = 25;

std::uint32_t framesOf(const benchmark::State& state)
{
    return std::uint32_t(state.range(0));
}

// Two sines, about 100 Hz and 1.3 kHz at 48 kHz (0.0131 * 48000 / 2 pi is about 100), never beyond
// 0.75. The value depends on the frame index alone, so the atoms and the Faust programs get the
// same input.
float signalAt(std::uint32_t i)
{
    return 0.5f * std::sin(0.0131f * float(i)) + 0.25f * std::sin(0.173f * float(i));
}

// Times processFunc alone: ports are connected and filled beforehand, and the same input block is
// read again on each pass while the processor keeps its state. chunkCount goes up before each
// call, so consecutive calls never carry the same block number.
void runBlocks(benchmark::State& state, engine::Processor& processor, engine::test::TestEngine& engine)
{
    for (auto _ : state) {
        ++engine.context()->chunkCount;
        processor.processFunc.call(engine.context());
        benchmark::ClobberMemory();
    }
    // Items are frames, not samples: a stereo frame counts once, so 1000 passes of 64 frames give
    // 64000 items for mono and stereo alike.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * framesOf(state));
}

// Runs one mono program per channel, so two channels cost two full runs a block and still count
// each frame once, as a stereo atom does. The programs share the input and overwrite one output.
// The name must be one that make knows, as it returns null for others and the loop calls through
// the pointer.
void runFaust(benchmark::State& state, const char* name, int channels)
{
    const std::uint32_t frames = framesOf(state);
    std::vector<std::unique_ptr<faustaudio::Program>> programs;
    for (int c = 0; c < channels; ++c) {
        programs.push_back(faustaudio::make(name));
    }
    std::vector<float> input(frames), output(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        input[i] = signalAt(i);
    }
    for (auto _ : state) {
        for (auto& p : programs) {
            p->run(input.data(), output.data(), int(frames));
        }
        // The pointer escapes and memory counts as read, so the compiler can't drop the writes to
        // output.
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void BM_Delay(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<AudioDelayProcessor>({STEREO, MONO, MONO, MONO}, {STEREO});
    AudioSource input(frames, 2), time(frames), mix(frames), feedback(frames);
    input.frames(signalAt);
    // Time is in seconds: 488.3 frames at 48 kHz are about 0.01017 s. The fraction .3 puts the
    // read between two stored frames.
    time.constant(488.3f / 48000.0f);
    mix.constant(1.0f);
    feedback.constant(0.0f);
    p->connectInport(0, &input.port);
    p->connectInport(1, &time.port);
    p->connectInport(2, &mix.port);
    p->connectInport(3, &feedback.port);
    // Comes after the ports are connected and before runBlocks calls processFunc; the other
    // benchmarks with inputs keep this order.
    p->updateProcessFunc();
    runBlocks(state, *p, engine);
}

// A mono "fir" reader 488.3 frames behind its writer.
void BM_FirReader(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    engine::PortLayout layout;
    layout.inportTypes = {MONO};
    layout.outportTypes = {MONO};
    layout.oversampling = engine::getOversamplingOneX();
    // Built through the creator from a layout filled by hand, which has to be complete before
    // create gets it; the unique_ptr owns the result.
    std::unique_ptr<BufferReaderAtomProcessor> read(
        engine::ProcessorCreatorSingleton<BufferReaderAtomProcessor>::getInstance()->create(&layout, nullptr));
    read->buffer = new SharedAudioBuffer(1, 8192);
    read->buffer->publish(0, 8192, 0);
    // Fills the MIRRORED frames after the 8192 too, so samples must have room for both. The timed
    // loop has no writer, and the reader works on this one fill.
    for (std::uint32_t k = 0; k < 8192 + SharedAudioBuffer::MIRRORED; ++k) {
        read->buffer->samples[k] = signalAt(k);
    }
    AudioSource time(frames);
    // The delay grows by 0.001 frame per frame, from 488.3 to 488.363 over 64 frames or 488.555
    // over 256, so the fraction differs from one output frame to the next.
    time.frames([](std::uint32_t i) { return (488.3f + 0.001f * float(i)) / 48000.0f; });
    read->connectInport(0, &time.port);
    read->updateProcessFunc();
    runBlocks(state, *read, engine);
}

void BM_Follower(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<EnvelopeFollowerProcessor>({MONO, MONO, MONO}, {MONO});
    AudioSource input(frames), attack(frames), release(frames);
    input.frames(signalAt);
    attack.constant(0.001f);
    release.constant(0.1f);
    p->connectInport(0, &input.port);
    p->connectInport(1, &attack.port);
    p->connectInport(2, &release.port);
    p->updateProcessFunc();
    runBlocks(state, *p, engine);
}

void BM_Slew(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<SlewRateProcessor>({MONO, MONO}, {MONO});
    AudioSource input(frames), rate(frames);
    input.frames(signalAt);
    rate.constant(1.0f);
    p->connectInport(0, &input.port);
    p->connectInport(1, &rate.port);
    p->updateProcessFunc();
    runBlocks(state, *p, engine);
}

void BM_Shifter(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<FrequencyShifterAtomProcessor>({MONO, MONO}, {MONO});
    AudioSource input(frames), shift(frames);
    input.frames(signalAt);
    shift.constant(25.0f);
    p->connectInport(0, &input.port);
    p->connectInport(1, &shift.port);
    p->updateProcessFunc();
    runBlocks(state, *p, engine);
}

void BM_Noise(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    // With no inputs there is nothing to connect, and processFunc is used as makeProcessor leaves
    // it.
    auto p = makeProcessor<NoiseProcessor>({}, {STEREO});
    runBlocks(state, *p, engine);
}

void BM_StandardNoise(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    std::mt19937 generator(7);
    // The distribution excludes its upper bound; 1.0000001f rounds to the next float above 1, so 1
    // itself can be drawn.
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0000001f);
    std::vector<float> out(2 * frames);
    for (auto _ : state) {
        for (float& v : out) {
            v = uniform(generator);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void BM_Multiplexer(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<MultiplexerAtomProcessor>({INT_VALUES, STEREO, STEREO}, {STEREO});
    EventSource<engine::IntEvent> selector(INT_VALUES);
    // One event with value 1, set once before the loop, so the selection doesn't change between
    // blocks.
    selector.set({{engine::kCarriedOver, 1}});
    AudioSource a(frames, 2), b(frames, 2);
    a.frames(signalAt);
    b.frames(signalAt);
    p->connectInport(0, &selector.port);
    p->connectInport(1, &a.port);
    p->connectInport(2, &b.port);
    p->updateProcessFunc();
    runBlocks(state, *p, engine);
}

// The yardstick for BM_Multiplexer: a plain copy of one stereo block, 2048 bytes at 256 frames.
void BM_Memcpy(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    std::vector<float> in(2 * frames, 0.5f), out(2 * frames);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), out.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void BM_FaustDelayStereo(benchmark::State& state) { runFaust(state, "delay", 2); }
void BM_FaustDelayMono(benchmark::State& state) { runFaust(state, "delay", 1); }
void BM_FaustFollower(benchmark::State& state) { runFaust(state, "follower", 1); }
void BM_FaustSlew(benchmark::State& state) { runFaust(state, "slew", 1); }
void BM_FaustWeaver(benchmark::State& state) { runFaust(state, "weaver", 1); }

void blocks(benchmark::internal::Benchmark* b)
{
    b->Arg(64)->Arg(256);
}

} // namespace

// Benchmarks run in the order of registration, so each atom is followed by its reference in the
// report.
BENCHMARK(BM_Delay)->Apply(blocks);
BENCHMARK(BM_FaustDelayStereo)->Apply(blocks);
BENCHMARK(BM_FirReader)->Apply(blocks);
BENCHMARK(BM_FaustDelayMono)->Apply(blocks);
BENCHMARK(BM_Follower)->Apply(blocks);
BENCHMARK(BM_FaustFollower)->Apply(blocks);
BENCHMARK(BM_Slew)->Apply(blocks);
BENCHMARK(BM_FaustSlew)->Apply(blocks);
BENCHMARK(BM_Shifter)->Apply(blocks);
BENCHMARK(BM_FaustWeaver)->Apply(blocks);
BENCHMARK(BM_Noise)->Apply(blocks);
BENCHMARK(BM_StandardNoise)->Apply(blocks);
BENCHMARK(BM_Multiplexer)->Apply(blocks);
BENCHMARK(BM_Memcpy)->Apply(blocks);

BENCHMARK_MAIN();
