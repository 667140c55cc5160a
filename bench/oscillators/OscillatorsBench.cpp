// The oscillators per 64-frame block against Faust-generated peers.
//
// Ours: PlaybackWavetableData::readFrames over eight lanes per call, and the
// same reading one lane per call (eight calls); the wavetable oscillator's
// processor over a sine/saw/square table of 2048 samples at 1, 2, 8 and 16
// voices (constant inputs, so the block-rate kernel for unison); the classic
// oscillator's processor at 1 and 16 voices. Peers: os.sawtooth (one, and 16
// summed) and os.osc, Faust-generated C++ with their frequencies as sliders.
// Every contender is built once per instruction-set level; the figures are
// read as ratios (min and median of the repetitions).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "FaustOscillators.h"
#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/oscillator/SurgeClassicOscillatorAtomProcessor.h"
#include "tmo/oscillator/WavetableOscillatorAtomProcessor.h"

namespace {

using namespace tmo::common_atoms;

constexpr std::uint32_t BLOCK = 64;
constexpr double PI = 3.14159265358979323846;

// Builds the shared wavetable on the first call and returns the same object afterwards. The
// benchmarks call it before their loops, so building is not timed.
const base::core::SmartPtr<tmo::core::PlaybackWavetableData>& tables()
{
    static const base::core::SmartPtr<tmo::core::PlaybackWavetableData> built = [] {
        tmo::core::WavetableData data;
        data.cycleSize = 2048;
        data.tableCount = 3;
        for (int shape = 0; shape < 3; ++shape) {
            for (int i = 0; i < 2048; ++i) {
                const double t = i / 2048.0;
                // The samples of the three cycles follow one another: a sine, a saw falling from 1
                // to about -0.999, then a square at plus and minus 0.5. Index 2048 is thus the
                // first sample of the saw.
                data.samples.push_back(shape == 0   ? float(std::sin(2 * PI * t))
                                       : shape == 1 ? float(1.0 - 2.0 * t)
                                                    : (t < 0.5 ? 0.5f : -0.5f));
            }
        }
        return tmo::core::buildPlaybackWavetableData(data, tmo::core::WavetablePhaseMode::original, false);
    }();
    return built;
}

// One engine, created on first use, supplies the context for both processor benchmarks.
engine::test::TestEngine& testEngine()
{
    static engine::test::TestEngine engine(48000, BLOCK);
    return engine;
}

// An audio source that holds one value. Only the first eight samples are written, and the
// benchmarks never touch them again, so a single setup serves every block.
struct Constant {
    explicit Constant(float value) : port(BLOCK, 2)
    {
        port.getBuffer()->layout = 0;
        for (int i = 0; i < 8; ++i) {
            port.getBuffer()->samples()[i] = value;
        }
    }
    engine::AudioOutport port;
};

struct IntValue {
    // The type has to suit the inport it feeds: 25 by default, 26 for the mirror input below. The
    // one event is appended here and the benchmarks never clear it, so it stays in the buffer for
    // all blocks.
    explicit IntValue(std::int32_t value, engine::PortType type = 25) : port(type, 8)
    {
        port.getBuffer()->append(engine::IntEvent{engine::kCarriedOver, value});
    }
    engine::DiscreteParameterOutport port;
};

// Eight lanes at different levels, positions and phases; lane 0's phase moves on.
struct ReadInputs {
    ReadInputs()
    {
        for (int v = 0; v < 8; ++v) {
            level[v] = 4.3f + 0.1f * float(v);
            position[v] = 0.1f * float(v);
            phase[v] = 0.11f * float(v);
        }
    }
    // Changes one input between calls so that successive reads differ. Subtracting the floor keeps
    // the phase in [0, 1): 0.9985 becomes 1.004, then 0.004.
    void advance() noexcept
    {
        phase[0] += 0.0055f;
        phase[0] -= std::floor(phase[0]);
    }
    // Eight floats fill 32 bytes, so each array can be loaded as one aligned 256-bit vector.
    alignas(32) float out[8] = {};
    alignas(32) float level[8];
    alignas(32) float position[8];
    alignas(32) float phase[8];
};

void BM_ReadFramesEightLanes(benchmark::State& state)
{
    const tmo::core::PlaybackWavetableData& data = *tables();
    ReadInputs in;
    for (auto _ : state) {
        // An iteration covers a whole block: 64 calls of eight lanes, 512 lane reads in all.
        for (std::uint32_t i = 0; i < BLOCK; ++i) {
            data.readFrames(in.out, in.level, in.position, in.phase, 0, 8, true);
            benchmark::DoNotOptimize(in.out);
            in.advance();
        }
    }
}

// The same reading one lane per call: the scalar form.
void BM_ReadFramesOneLanePerCall(benchmark::State& state)
{
    const tmo::core::PlaybackWavetableData& data = *tables();
    ReadInputs in;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < BLOCK; ++i) {
            for (int v = 0; v < 8; ++v) {
                // Makes the same 512 lane reads in 512 calls. Each pointer is moved on to lane v,
                // so beyond lane 0 the addresses are no longer 32-byte aligned. The lane number
                // and a count of 1 replace the 0 and 8 of the eight-lane call.
                data.readFrames(in.out + v, in.level + v, in.position + v, in.phase + v, std::uint32_t(v), 1, true);
            }
            benchmark::DoNotOptimize(in.out);
            in.advance();
        }
    }
}

void BM_WavetableOscillator(benchmark::State& state)
{
    engine::test::TestEngine& engine = testEngine();
    engine::PortLayout layout;
    // These types are matched by index with the sources array below: slots 3, 4 and 9 are 25 and
    // take ratio, ratio and voices, while slot 6 is 26 and takes mirror. Reordering one list means
    // reordering the other.
    layout.inportTypes = {1, 1, 1, 25, 25, 0, 26, 0, 1, 25, 0, 0};
    layout.outportTypes = {1};
    layout.oversampling = engine::getOversamplingOneX();
    WavetableOscillatorSettings settings;
    settings.playbackData = tables();
    WavetableOscillatorAtomProcessor processor(&layout, settings);
    Constant zero(0.0f), one(1.0f), position(0.3f), pitch(9.0f), detune(0.2f);
    IntValue ratio(1), voices(std::int32_t(state.range(0))), mirror(0, 26);
    // Sources may be shared: zero feeds four inports and ratio two. They are locals declared after
    // the processor, and stay in scope for the whole timed loop.
    engine::Outport* sources[12] = {&position.port, &zero.port, &zero.port, &ratio.port, &ratio.port, &pitch.port,
                                    &mirror.port,   &zero.port, &zero.port, &voices.port, &detune.port, &one.port};
    for (int i = 0; i < 12; ++i) {
        processor.getInport(i)->connect(sources[i]);
    }
    // Chosen once all inports are connected and before the loop, so the timing covers the
    // processing call and not the choice.
    processor.processFunc = processor.chooseProcessFunc(nullptr);
    for (auto _ : state) {
        processor.processFunc.call(engine.context());
        benchmark::DoNotOptimize(static_cast<engine::AudioOutport*>(processor.getOutport(0))->getBuffer()->samples());
    }
}

void BM_ClassicOscillator(benchmark::State& state)
{
    engine::test::TestEngine& engine = testEngine();
    engine::PortLayout layout;
    layout.outportTypes = {1};
    layout.oversampling = engine::getOversamplingOneX();
    SurgeClassicOscillatorAtomProcessor processor(&layout, nullptr);
    Constant pitch(69.0f), shape(0.0f), width(0.5f), sub(0.0f), sync(0.0f), detune(0.1f);
    IntValue voices(std::int32_t(state.range(0)));
    // The order here is the inport order. The same width source drives inports 2 and 3, and the
    // voice count from the benchmark argument goes to inport 7.
    engine::Outport* sources[8] = {&pitch.port, &shape.port, &width.port, &width.port,
                                   &sub.port,   &sync.port,  &detune.port, &voices.port};
    for (int i = 0; i < 8; ++i) {
        processor.getInport(i)->connect(sources[i]);
    }
    processor.processFunc = processor.chooseProcessFunc(nullptr);
    for (auto _ : state) {
        processor.processFunc.call(engine.context());
        benchmark::DoNotOptimize(static_cast<engine::AudioOutport*>(processor.getOutport(0))->getBuffer()->samples());
    }
}

// The program is made once, outside the timing, and its state carries on from block to block.
// Nothing changes its sliders, so they stay at the values set by init. One buffer of 64 floats is
// enough because each program writes a single channel.
void runFaust(benchmark::State& state, const char* name)
{
    std::unique_ptr<faustosc::Program> program = faustosc::make(name);
    std::vector<float> out(BLOCK);
    float* outputs[1] = {out.data()};
    for (auto _ : state) {
        program->compute(int(BLOCK), outputs);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_FaustSawtooth(benchmark::State& state) { runFaust(state, "saw1"); }
void BM_FaustSixteenSawtooths(benchmark::State& state) { runFaust(state, "saw16"); }
void BM_FaustSine(benchmark::State& state) { runFaust(state, "osc1"); }

// Needs at least one value, since front() on an empty vector is undefined. The library passes it
// one value per repetition.
double minimum(const std::vector<double>& v)
{
    double m = v.front();
    for (double x : v) {
        m = x < m ? x : m;
    }
    return m;
}

// Leave b without parentheses: BENCHMARK expands to a declaration with an initialiser, and the
// chained calls continue that initialiser. The minimum is reported next to the library's own mean
// and median over 12 repetitions.
#define QUONTA_REPEATED(b) b->Repetitions(12)->ComputeStatistics("min", minimum)
QUONTA_REPEATED(BENCHMARK(BM_ReadFramesEightLanes));
QUONTA_REPEATED(BENCHMARK(BM_ReadFramesOneLanePerCall));
// Each Arg registers a separate run, and its value reaches the benchmark as state.range(0), the
// voice count.
QUONTA_REPEATED(BENCHMARK(BM_WavetableOscillator)->Arg(1)->Arg(2)->Arg(8)->Arg(16));
QUONTA_REPEATED(BENCHMARK(BM_ClassicOscillator)->Arg(1)->Arg(16));
QUONTA_REPEATED(BENCHMARK(BM_FaustSawtooth));
QUONTA_REPEATED(BENCHMARK(BM_FaustSixteenSawtooths));
QUONTA_REPEATED(BENCHMARK(BM_FaustSine));

} // namespace

BENCHMARK_MAIN();
