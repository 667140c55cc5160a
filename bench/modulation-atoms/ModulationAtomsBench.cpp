// The modulation atoms' processors per block (64 and 512 frames) against
// Faust programs of the same or the standard equations and plain loops of
// the gain curve and the operator bank. One program per instruction-set build; report the ratios
// (a loaded machine gives ratios, not absolutes).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "FaustModulationPrograms.h"
#include "engine/event/Events.h"
#include "support/TestEngine.h"
#include "tmo/dynamics/DynamicsAtomProcessors.h"
#include "tmo/dynamics/EnvelopeAtomProcessors.h"
#include "tmo/oscillator/LfoAtomProcessors.h"
#include "tmo/oscillator/PhaseModulationAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"

namespace {

using namespace tmo::common_atoms;
using tmo::test::AudioSource;
using tmo::test::EventSource;
using tmo::test::makeProcessor;

constexpr engine::PortType MONO = 0, INT_VALUES = 25, BOOL_VALUES = 26, DECIMAL_EVENTS = 9;

// The first benchmark argument is the block length throughout; a second one, where there is one,
// selects a variant.
std::uint32_t framesOf(const benchmark::State& state)
{
    return std::uint32_t(state.range(0));
}

// A level sweeping through both knees.
float levelAt(std::uint32_t i)
{
    // Steps through 97 levels from -80 to 0 and starts again: i = 0 gives -80, i = 48 gives -40, i
    // = 96 gives 0 and i = 97 gives -80.
    return -80.0f + 80.0f * float(i % 97) / 96.0f;
}

// Times the process function alone. The caller must have connected the ports and sent its start
// events before, and the engine must have been made with the same block length, because the items
// counted are iterations times frames. State carries over from one block to the next.
template <class P>
void runBlocks(benchmark::State& state, P& processor, engine::test::TestEngine& engine)
{
    for (auto _ : state) {
        processor.processFunc.call(engine.context());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * framesOf(state));
}

void BM_GainComputer(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    // Four bits choose how the slopes and knees are fed: 1 and 2 make the knees at ports 3 and 6
    // constant, 4 and 8 make the slopes at ports 2 and 5 zero. Variant 5, for example, has a
    // constant knee at port 3 and a zero slope at port 2, while ports 5 and 6 get their values
    // frame by frame.
    const auto variant = unsigned(state.range(1));
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<DynamicsGainComputerAtomProcessor>({MONO, MONO, MONO, MONO, MONO, MONO, MONO}, {MONO});
    std::vector<std::unique_ptr<AudioSource>> inputs;
    // Indexed by port. The first entry is a placeholder, as port 0 gets the level sweep.
    const float constants[7] = {0.0f, -60.0f, 0.5f, 6.0f, -20.0f, 0.75f, 5.0f};
    for (std::uint32_t k = 0; k < 7; ++k) {
        inputs.push_back(std::make_unique<AudioSource>(frames));
        const bool zeroSlope = (k == 2 && (variant & 4)) || (k == 5 && (variant & 8));
        const bool constantKnee = (k == 3 && (variant & 1)) || (k == 6 && (variant & 2));
        if (k == 0) {
            inputs[k]->frames(levelAt);
        } else if (zeroSlope) {
            inputs[k]->constant(0.0f);
        } else if (constantKnee || k == 1 || k == 4) {
            inputs[k]->constant(constants[k]);
        } else {
            // The same number in every frame, but written through frames() and not constant(), so
            // the variants differ in how the input is supplied and not in the value of the knee.
            inputs[k]->frames([&](std::uint32_t) { return constants[k]; });
        }
        p->connectInport(k, &inputs[k]->port);
    }
    // Comes after the connections, so that the inputs are in place when the process function is
    // chosen.
    p->updateProcessFunc();
    runBlocks(state, *p, engine);
}

// The general curve as a plain loop: the same arithmetic, one frame at a time.
void BM_GainCurveScalarLoop(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    std::vector<float> level(frames), out(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        level[i] = levelAt(i);
    }
    const float knees[2] = {6.0f, 5.0f};
    benchmark::DoNotOptimize(knees);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            // The first term acts below -60, the second above -20. At level -80 the two knees get
            // 20 and -60, at level 0 they get -60 and 20. The slopes 0.5 and 0.75 and the knee
            // widths 6 and 5 are those BM_GainComputer feeds to its ports.
            const float db = 0.5f * DynamicsGainComputerAtomProcessor::knee(-60.0f - level[i], knees[0]) -
                             0.75f * DynamicsGainComputerAtomProcessor::knee(level[i] + 20.0f, knees[1]);
            // The factor is ln(10) / 20, so this is 10^(db / 20): -6 dB gives about 0.501.
            out[i] = std::exp(db * 0.115129255f);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

// Times one Faust program, found by name; the name must be one that make knows, as the result is
// used directly. The same input block is repeated in each iteration while the program's own state
// runs on.
void runFaust(benchmark::State& state, const char* name, bool withInput)
{
    const std::uint32_t frames = framesOf(state);
    std::unique_ptr<faustbench::Program> program = faustbench::make(name);
    std::vector<float> in(frames), out(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Only gain_curve gets decibel levels; the other names get a sine of amplitude 0.5, about
        // 440 Hz at 48000 Hz (0.0576 * 48000 / 2 pi). A program without inputs is never handed the
        // buffer. The string_view makes == compare characters and not pointers.
        in[i] = withInput && std::string_view(name) == "gain_curve" ? levelAt(i) : 0.5f * std::sin(float(i) * 0.0576f);
    }
    for (auto _ : state) {
        program->run(in.data(), out.data(), int(frames));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

void BM_FaustGainCurve(benchmark::State& state) { runFaust(state, "gain_curve", true); }
void BM_FaustFollower(benchmark::State& state) { runFaust(state, "follower", true); }
void BM_FaustAhdsre(benchmark::State& state) { runFaust(state, "ahdsre", false); }
void BM_FaustSawPos(benchmark::State& state) { runFaust(state, "sawpos", false); }
void BM_FaustCompressorMono(benchmark::State& state) { runFaust(state, "compressor", true); }
void BM_FaustBankCompressor(benchmark::State& state) { runFaust(state, "bank_compressor", false); }
void BM_FaustBankOperators(benchmark::State& state) { runFaust(state, "bank_operators", true); }
void BM_FaustSineResonator(benchmark::State& state) { runFaust(state, "sine_resonator", false); }

// Runs the compressor on the sine that the Faust compressor gets from runFaust, with its six
// controls held constant.
void BM_FeedbackCompressor(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<FeedbackCompressorAtomProcessor>({MONO, MONO, MONO, MONO, MONO, MONO, MONO}, {MONO, MONO});
    AudioSource input(frames);
    input.frames([](std::uint32_t i) { return 0.5f * std::sin(float(i) * 0.0576f); });
    std::vector<std::unique_ptr<AudioSource>> controls;
    const float values[6] = {0.25f, 0.75f, 0.0f, 0.0f, 0.005f, 0.05f};
    p->connectInport(0, &input.port);
    for (std::uint32_t k = 0; k < 6; ++k) {
        controls.push_back(std::make_unique<AudioSource>(frames));
        controls[k]->constant(values[k]);
        // Port 0 is the signal, so control k sits one port higher: values[4] = 0.005 goes to port
        // 5.
        p->connectInport(k + 1, &controls[k]->port);
    }
    p->updateProcessFunc();
    runBlocks(state, *p, engine);
}

void BM_GainDetector(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<GainDetectorAtomProcessor>({MONO, MONO, MONO, INT_VALUES}, {MONO});
    AudioSource input(frames), attack(frames), release(frames);
    input.frames([](std::uint32_t i) { return 0.5f * std::sin(float(i) * 0.0576f); });
    attack.constant(0.001f);
    release.constant(0.1f);
    EventSource<engine::IntEvent> domain(INT_VALUES);
    // One event at time 0. It stays set during the timed blocks, unlike the gate in BM_Ahdsr,
    // which is cleared after the first block.
    domain.set({{0, 0}});
    p->connectInport(0, &input.port);
    p->connectInport(1, &attack.port);
    p->connectInport(2, &release.port);
    p->connectInport(3, &domain.port);
    runBlocks(state, *p, engine);
}

void BM_Ahdsr(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<AhdsrAtomProcessor>({BOOL_VALUES, MONO, MONO, MONO, MONO, MONO, MONO, MONO, MONO},
                                               {MONO, BOOL_VALUES});
    EventSource<engine::BoolEvent> gate(BOOL_VALUES);
    std::vector<std::unique_ptr<AudioSource>> controls;
    // An attack that does not end while the benchmark runs: every group is computed.
    const float values[8] = {1.0e6f, 0.3f, 0.0f, 100.0f, 0.3f, 0.5f, 0.1f, 0.0f};
    p->connectInport(0, &gate.port);
    for (std::uint32_t k = 0; k < 8; ++k) {
        controls.push_back(std::make_unique<AudioSource>(frames));
        controls[k]->constant(values[k]);
        p->connectInport(k + 1, &controls[k]->port);
    }
    gate.set({{0, true}});
    // This untimed block takes in the gate event. The event is then removed, so the timed blocks
    // measure the running envelope and not the handling of a gate.
    p->processFunc.call(engine.context());
    gate.set({});
    runBlocks(state, *p, engine);
}

void BM_Lfo(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<LfoAtomProcessor>({MONO, INT_VALUES}, {MONO});
    AudioSource rate(frames);
    rate.constant(1.0f);
    EventSource<engine::IntEvent> shape(INT_VALUES);
    // The shape comes from the second benchmark argument and is sent as an event at time 0.
    shape.set({{0, std::int32_t(state.range(1))}});
    p->connectInport(0, &rate.port);
    p->connectInport(1, &shape.port);
    runBlocks(state, *p, engine);
}

// The bank as its Faust peer runs it: operators at 110, 330, 550 and 770 Hz,
// levels 0.5, distinct matrix entries, the peers' input. The entries are
// small: with strong feedback the bank is chaotic, and the peer's other
// order of the same sums would part from it within a block.
constexpr float bankFrequency(std::uint32_t k)
{
    // Operators 0 to 3 get the odd multiples 1, 3, 5 and 7 of 110 Hz.
    return 110.0f * float(2 * k + 1);
}

// Rows 0 to 3 hold what each operator feeds into operator k, row 4 what the input feeds into it.
// Since k stays below 4, 4 * row + k is different for each entry: the values run from 0.01 at (0,
// 0) to 0.048 at (4, 3).
constexpr float bankEntry(std::uint32_t row, std::uint32_t k)
{
    return 0.01f + 0.002f * float(4 * row + k);
}

// Has to stay the same signal as the sine in runFaust, or the bank and its timed Faust peer would
// work on different input.
float bankInput(std::uint32_t i)
{
    return 0.5f * std::sin(float(i) * 0.0576f);
}

// Checks the bank against its Faust peer on one untimed block, reports the largest deviation as a
// counter and then times the bank from the state that block left.
void BM_PhasemodBank(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<PhasemodOscillatorBankAtomProcessor>({MONO, MONO, MONO, MONO, MONO, MONO, MONO, MONO, MONO},
                                                                {MONO, MONO, MONO, MONO});
    std::vector<std::unique_ptr<AudioSource>> inputs;
    for (std::uint32_t k = 0; k < 9; ++k) {
        inputs.push_back(std::make_unique<AudioSource>(frames));
        if (k == 0) {
            inputs[k]->frames(bankInput);
        } else {
            // Port 0 is the input; after it, frequencies and levels alternate. Port 5 is odd and
            // gets the frequency of operator 5 / 2 = 2, 550 Hz; port 6 gets the level 0.5.
            inputs[k]->constant(k % 2 == 1 ? bankFrequency(k / 2) : 0.5f);
        }
        p->connectInport(k, &inputs[k]->port);
    }
    for (std::uint32_t row = 0; row < 5; ++row) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            // Written straight into the processor, and before the first block, because the
            // comparison below needs both banks to start with the same matrix.
            p->matrix[row][k] = bankEntry(row, k);
        }
    }
    // The first block against the peer's: the same equations, so the same
    // output but for rounding (the AVX2 build fuses the matrix product).
    p->processFunc.call(engine.context());
    // A new peer starts from its initial state, as the bank did, so the two first blocks line up
    // frame by frame.
    std::unique_ptr<faustbench::Program> peer = faustbench::make("bank_operators");
    std::vector<float> x(frames), y(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        x[i] = bankInput(i);
    }
    peer->run(x.data(), y.data(), int(frames));
    double difference = 0.0;
    const engine::AudioBuffer* out = tmo::test::audioOut(*p, 0);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Compares the first output only: the peer's other channels end in its scratch space and
        // cannot be read from here.
        difference = std::max(difference, double(std::fabs(tmo::test::sampleAt(out, i) - y[i])));
    }
    state.counters["peer_difference"] = difference;
    runBlocks(state, *p, engine);
}

// The same recurrence as a plain loop, one operator after the other.
void BM_PhasemodBankScalarLoop(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    std::vector<float> x(frames), out(4 * std::size_t(frames));
    for (std::uint32_t i = 0; i < frames; ++i) {
        x[i] = bankInput(i);
    }
    // Phases and modulators start at zero and live outside the timing loop, so the recurrence runs
    // on across blocks.
    float matrix[5][4], phases[4] = {}, modulators[4] = {};
    for (std::uint32_t row = 0; row < 5; ++row) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            matrix[row][k] = bankEntry(row, k);
        }
    }
    benchmark::DoNotOptimize(matrix);
    const float step = 1.0f / 48000.0f;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            float y[4];
            for (std::uint32_t k = 0; k < 4; ++k) {
                // The phase counts turns and moves on before it is used. At 110 Hz the step is 110
                // / 48000, about 0.0023; subtracting the floor keeps the phase from growing, which
                // would cost precision.
                float p = phases[k] + bankFrequency(k) * step;
                p -= std::floor(p);
                phases[k] = p;
                // The modulators are still those of the previous frame for all four operators, so
                // the order in which the operators are computed does not change the result.
                float q = p + modulators[0] * matrix[0][k] + modulators[1] * matrix[1][k] +
                          modulators[2] * matrix[2][k] + modulators[3] * matrix[3][k] + x[i] * matrix[4][k];
                // Takes off the nearest whole number of turns, leaving about -0.5 to 0.5: q = 0.7
                // gives trunc(1.2) = 1 and so -0.3, q = -0.7 gives 0.3. The constant is the
                // largest float below 0.5; with 0.5 itself, a q just under a half could round up
                // to 1 in the sum.
                q -= std::trunc(q + std::copysign(0.49999997f, q));
                y[k] = parabolicSine(q);
            }
            // A separate loop, because updating the modulators in the loop above would let later
            // operators see this frame's outputs. The factor 0.5 is the level that BM_PhasemodBank
            // sends to its ports.
            for (std::uint32_t k = 0; k < 4; ++k) {
                // One channel after the other: with 64 frames, operator 2 at frame 3 lands at 2 *
                // 64 + 3 = 131.
                out[std::size_t(k) * frames + i] = y[k];
                modulators[k] = y[k] * 0.5f;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}

// Strikes the resonator once in an untimed block, compares that block with the Faust peer and then
// times the ringing.
void BM_SineResonator(benchmark::State& state)
{
    const std::uint32_t frames = framesOf(state);
    engine::test::TestEngine engine(48000, frames);
    auto p = makeProcessor<SineResonatorAtomProcessor>({DECIMAL_EVENTS, MONO, MONO}, {MONO});
    EventSource<engine::FloatEvent> trigger(DECIMAL_EVENTS);
    AudioSource frequency(frames), decay(frames);
    frequency.constant(440.0f);
    decay.constant(100.0f); // it keeps ringing
    p->connectInport(0, &trigger.port);
    p->connectInport(1, &frequency.port);
    p->connectInport(2, &decay.port);
    trigger.set({{0, 1.0f}});
    p->processFunc.call(engine.context());
    // Without this the event would still be set in the timed blocks.
    trigger.set({});
    // The first block against the peer's, which strikes one frame earlier
    // (an event at frame 0's time strikes at frame 1).
    std::unique_ptr<faustbench::Program> peer = faustbench::make("sine_resonator");
    std::vector<float> y(frames);
    // Passes no input, which relies on this program having none: the wrapper then gives compute a
    // null input list.
    peer->run(nullptr, y.data(), int(frames));
    double difference = 0.0;
    const engine::AudioBuffer* out = tmo::test::audioOut(*p, 0);
    // Pairs frame i + 1 here with frame i of the peer, which leaves 63 pairs for 64 frames. The
    // test adds to i because frames - 1 would wrap round for an unsigned zero.
    for (std::uint32_t i = 0; i + 1 < frames; ++i) {
        difference = std::max(difference, double(std::fabs(tmo::test::sampleAt(out, i + 1) - y[i])));
    }
    state.counters["peer_difference"] = difference;
    runBlocks(state, *p, engine);
}

// The two block lengths for benchmarks without a second argument.
void blocks(benchmark::internal::Benchmark* b)
{
    b->Arg(64)->Arg(512);
}

// Each block length with each of the 16 variants, 32 runs in all; the variant arrives as range(1).
BENCHMARK(BM_GainComputer)->ArgsProduct({{64, 512}, benchmark::CreateDenseRange(0, 15, 1)});
BENCHMARK(BM_GainCurveScalarLoop)->Apply(blocks);
BENCHMARK(BM_FaustGainCurve)->Apply(blocks);
BENCHMARK(BM_FeedbackCompressor)->Apply(blocks);
BENCHMARK(BM_FaustCompressorMono)->Apply(blocks);
BENCHMARK(BM_FaustBankCompressor)->Apply(blocks);
BENCHMARK(BM_GainDetector)->Apply(blocks);
BENCHMARK(BM_FaustFollower)->Apply(blocks);
BENCHMARK(BM_Ahdsr)->Apply(blocks);
BENCHMARK(BM_FaustAhdsre)->Apply(blocks);
// Two block lengths by two shapes. The shape constant is what BM_Lfo sends as its event value.
BENCHMARK(BM_Lfo)->ArgsProduct({{64, 512}, {LfoAtomProcessor::rampUp, LfoAtomProcessor::sine}});
BENCHMARK(BM_FaustSawPos)->Apply(blocks);
BENCHMARK(BM_PhasemodBank)->Apply(blocks);
BENCHMARK(BM_PhasemodBankScalarLoop)->Apply(blocks);
BENCHMARK(BM_FaustBankOperators)->Apply(blocks);
BENCHMARK(BM_SineResonator)->Apply(blocks);
BENCHMARK(BM_FaustSineResonator)->Apply(blocks);

} // namespace

BENCHMARK_MAIN();
