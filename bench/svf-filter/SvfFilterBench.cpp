// The state-variable filter's processor per block against Faust's fi.svf and
// the scalar model; see CMakeLists.txt.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FaustSvfPrograms.h"
#include "SvfReference.h"
#include "SvfRig.h"
#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"
#include "support/TestEngine.h"
#include "tmo/filter/SvfFilterAtomProcessor.h"

namespace {

using tmo::common_atoms::SvfFilterAtomProcessor;

// A static initialiser builds a grid of Case values and registers them, so the list is complete
// before main starts the run. Each registered function takes its Case by value, makes its input
// from noise and sweep, sets up its filter, and only then enters the timed loop, where one
// iteration handles one block. Filter objects are built once per call and not reset between
// iterations, so state runs on from block to block. Throughput is counted in frames rather than
// samples, so a four-channel row shows the cost of four channels per item.
constexpr double RATE = 48000.0;

struct Case {
    uint32_t frames;
    int type; // 0 lowpass12, 3 bell
    uint32_t channels;
    // Given to the processor as its oversampling message and to the model through Kernel::of. The
    // faust function reads neither this nor soft.
    int n;
    bool soft;
    bool perSample;
};

// The fixed seed makes equal lengths give equal samples, so the processor and the model filter the
// same signal for the same Case.
std::vector<float> noise(std::size_t n)
{
    std::mt19937 random(94);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) {
        x = d(random);
    }
    return v;
}

// A cutoff in Hz that swings an octave either side of 1000, from 500 to 2000. A full swing takes
// about 628 samples, so a 64-frame block sees only the rise from 1000 to about 1504.
std::vector<float> sweep(uint32_t frames)
{
    std::vector<float> v(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        v[i] = float(1000.0 * std::pow(2.0, std::sin(double(i) * 0.01)));
    }
    return v;
}

void processor(benchmark::State& state, Case c)
{
    engine::test::TestEngine engine{RATE, c.frames};
    tmo::common_atoms::test::SvfRig rig(c.channels, c.frames);
    rig.message(SvfFilterAtomProcessor::kInternalOversamplingMessage, c.n);
    rig.message(SvfFilterAtomProcessor::kNonlinearityMessage, c.soft ? 4 : 0);
    rig.setType(c.type);
    rig.in.set(noise(std::size_t(c.frames) * c.channels));
    if (c.perSample) {
        rig.cutoff.set(sweep(c.frames));
    } else {
        rig.cutoff.constant(1000.0f);
    }
    rig.resonance.constant(0.707f);
    rig.gain.constant(3.98f);
    for (auto _ : state) {
        rig.run(engine.context());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * c.frames);
}

void model(benchmark::State& state, Case c)
{
    namespace test = tmo::common_atoms::test;
    const std::vector<float> x = noise(std::size_t(c.frames) * c.channels);
    auto buffer = [&](uint32_t frames) { return engine::AudioBufferPtr(engine::AudioBuffer::create(frames, 1)); };
    engine::AudioBufferPtr fc = buffer(c.frames), res = buffer(8), a = buffer(8);
    if (c.perSample) {
        const std::vector<float> s = sweep(c.frames);
        std::copy(s.begin(), s.end(), fc->samples());
        fc->layout = 1;
    } else {
        std::fill(fc->samples(), fc->samples() + 8, 1000.0f);
    }
    std::fill(res->samples(), res->samples() + 8, 0.707f);
    std::fill(a->samples(), a->samples() + 8, 3.98f);
    engine::AudioBufferPtr g = buffer(c.frames), k = buffer(c.frames), G = buffer(c.frames), s = buffer(c.frames),
                           q = buffer(c.frames);
    // Filter memory, one entry per channel. It sits outside the timed loop so that each block
    // continues from the last one.
    std::vector<test::Channel> channels(c.channels);
    std::vector<float> y(x.size());
    const test::Kernel kn = test::Kernel::of(c.type, c.n, c.soft);
    // Layout 0 means one value holds for the whole block, so index 0 is read whatever i is;
    // otherwise the buffer has a value per frame. This is why fc needs layout 1 before a sweep is
    // used.
    auto at = [](const engine::AudioBuffer& b, uint32_t i) { return b.samples()[b.layout == 0 ? 0 : i]; };
    for (auto _ : state) {
        // The bell case writes its damping into k and keeps this pointer. The lowpass case
        // replaces it with the buffer prepareCoefficients returns, so the loop below must read
        // through damping and not k.
        const engine::AudioBuffer* damping = k.get();
        if (c.type == 3) {
            SvfFilterAtomProcessor::prepareGainCoefficients(*fc, *res, *a, 1.0 / RATE, 1.0f, kn.limit, *g, *k, *G, *q,
                                                            s.get(), c.frames);
        } else {
            damping = SvfFilterAtomProcessor::prepareCoefficients(kn.steps, *fc, *res, 0, 1.0 / RATE, 1.0f, kn.limit,
                                                                  *g, *k, *G, s.get(), c.frames);
        }
        for (uint32_t i = 0; i < c.frames; ++i) {
            const test::Coefficients co{at(*g, i), at(*damping, i), at(*G, i), at(*s, i), at(*q, i), 3.98f};
            for (uint32_t ch = 0; ch < c.channels; ++ch) {
                y[i * c.channels + ch] = test::frame(kn, co, x[i * c.channels + ch], channels[ch]);
            }
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * c.frames);
}

void faust(benchmark::State& state, Case c)
{
    // The name selects the program: a bell on two channels with a swept cutoff gives
    // FaustSvf_bell_2_signal.
    const std::string name = std::string("FaustSvf_") + (c.type == 3 ? "bell" : "lp") + "_" +
                             std::to_string(c.channels) + "_" + (c.perSample ? "signal" : "constant");
    std::unique_ptr<faustpeer::Program> program = faustpeer::make(name);
    std::vector<std::vector<float>> in(c.channels + 1, noise(c.frames)), out(c.channels, std::vector<float>(c.frames));
    // The last input is the sweep, after one noise input per channel. The assignment can replace
    // the vector's storage, so it has to come before the data pointers are collected.
    in.back() = sweep(c.frames);
    std::vector<float*> inputs, outputs;
    for (auto& v : in) {
        inputs.push_back(v.data());
    }
    for (auto& v : out) {
        outputs.push_back(v.data());
    }
    for (auto _ : state) {
        program->compute(int(c.frames), inputs.data(), outputs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * c.frames);
}

// Gives 24 Faust rows and 96 each for the processor and the model, with names such as
// Processor/bell/2ch/64/per-sample/N4/soft. Faust is registered outside the n and soft loops
// because those fields do not change what it runs.
const bool registered = [] {
    for (uint32_t frames : {64u, 512u}) {
        for (int type : {0, 3}) {
            for (uint32_t channels : {1u, 2u, 4u}) {
                for (bool perSample : {false, true}) {
                    const std::string tail = std::string(type == 3 ? "bell" : "lowpass12") + "/" +
                                             std::to_string(channels) + "ch/" + std::to_string(frames) + "/" +
                                             (perSample ? "per-sample" : "constant");
                    benchmark::RegisterBenchmark(("Faust/" + tail).c_str(), faust,
                                                 Case{frames, type, channels, 1, false, perSample});
                    for (int n : {1, 4}) {
                        for (bool soft : {false, true}) {
                            const Case c{frames, type, channels, n, soft, perSample};
                            const std::string full = tail + "/N" + std::to_string(n) + (soft ? "/soft" : "/linear");
                            benchmark::RegisterBenchmark(("Processor/" + full).c_str(), processor, c);
                            benchmark::RegisterBenchmark(("Model/" + full).c_str(), model, c);
                        }
                    }
                }
            }
        }
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
