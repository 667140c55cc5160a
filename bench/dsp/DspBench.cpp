// The engine's DSP building blocks against a plain scalar loop of the same arithmetic and a Debian peer, on
// the same input. Every case reports ns_sample: nanoseconds per output sample (frames x channels, and for the
// band filter bank frames x bands).
//
//   biquad     IIRProcessor (stereo, 256 frames)       scalar TDF II in double    Faust fi.tf2 (-double)
//   ladder     MultimodeFilterProcessor (also 8 ch.)   scalar ladder loop          Faust ve.moogLadder
//   allpass    AllpassDelayLine x 2                    scalar ring loop            Faust fi.allpass_comb
//   bank       FftFilterBank L 8192, N 1025            FFTW overlap-save           zita-convolver
//   interp     interpolateStereo, rates 1/1.0625/3.3   speexdsp resampler          libsamplerate medium sinc
//   dither     addTpdfDither, 256 stereo frames        one persistent mt19937
//
// On a shared machine compare minima of many short repetitions:
//   dsp-bench-avx2 --benchmark_repetitions=15 --benchmark_report_aggregates_only=true

#include "engine/IIRProcessor.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/dsp/AllpassDelay.h"
#include "engine/dsp/Dither.h"
#include "engine/dsp/FftFilterBank.h"
#include "engine/dsp/MultimodeFilterProcessor.h"
#include "engine/dsp/SampleInterpolator.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Outport.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>
#include <zita-convolver.h>

#include "FaustPeers.h"

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>
#include <xmmintrin.h>

namespace {

// Block length of the engine and of most cases here. The filter bank cases work in longer blocks
// and scale their counters accordingly.
constexpr std::uint32_t kFrames = 256;

// A running engine without a device, so that processors size their ports.
class BenchEngine : public engine::Engine {
public:
    // Fills in by hand the block sizes and the context fields that the processors read. The sample
    // rate and its inverse are separate fields and must be changed together.
    BenchEngine() : engine::Engine(nullptr) {
        _externalBlockSize = _internalBlockSize = kFrames;
        _context->sampleRate = 48000;
        _context->inverseSampleRate = 1.0 / 48000;
        _context->oversampling = engine::getOversamplingOneX();
        _context->oversamplingFactor = 1.0;
        _context->chunkLength = kFrames;
        // 0x8000 is flush-to-zero, 0x0040 is denormals-are-zero and 0x1F80 keeps the
        // floating-point exceptions masked. The register belongs to the thread, so the mode also
        // holds for scalar and peer cases that run on it later.
        _mm_setcsr(0x9FC0); // flush-to-zero and denormals-are-zero, as in every chunk
    }
    engine::Context* context() const noexcept { return _context; }
    // This and the next two overrides only satisfy the base class: there is no document to tick,
    // the transport stays at 0 and overloads are ignored.
    void tickDocument() override {}
    std::int64_t getTransportPosition() override { return 0; }
    void reportOverload() override {}
};

// Built on first use and then shared, so the cases that need an engine work with the same context.
BenchEngine& benchEngine() {
    static BenchEngine instance;
    return instance;
}

// The generator is seeded afresh on each call, so cases that ask for the same count and seed get
// identical input. Values lie in [-0.5, 0.5).
std::vector<float> noise(std::size_t count, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> v(count);
    for (float& x : v)
        x = uniform(random);
    return v;
}

void perSample(benchmark::State& state, double samplesPerIteration) {
    // The rate flag multiplies by the iteration count and divides by the elapsed time, and the
    // invert flag turns that into time per sample. The factor 1e-9 makes the unit nanoseconds: 512
    // samples in 1.024 microseconds give 0.5 before inversion and 2 ns after it.
    state.counters["ns_sample"] = benchmark::Counter(samplesPerIteration * 1e-9,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Deinterleaved stereo buffers for the Faust programs.
struct Planar {
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
    // Expects 2 * kFrames interleaved samples. The vectors get their final size before their
    // addresses are stored, because resizing them later would leave the pointer arrays stale.
    explicit Planar(const std::vector<float>& interleaved) {
        for (int c = 0; c < 2; ++c) {
            in[c].resize(kFrames);
            out[c].resize(kFrames);
            for (std::uint32_t f = 0; f < kFrames; ++f)
                in[c][f] = interleaved[2 * f + c];
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
};

// Shared driver for the Faust peers. The sliders are applied once when the program is made, so the
// loop times only compute, and the filter state carries on from block to block.
void runFaust(benchmark::State& state, const char* name, std::vector<std::pair<std::string, float>> sliders) {
    auto program = faustpeer::make(name, sliders);
    Planar planar(noise(2 * kFrames));
    for (auto _ : state) {
        program->compute(int(kFrames), planar.inputs, planar.outputs);
        benchmark::DoNotOptimize(planar.outputs[1][kFrames - 1]);
    }
    perSample(state, 2.0 * kFrames);
}

// ---- biquad ----

constexpr double kB0 = 0.2, kB1 = 0.4, kB2 = 0.2, kA1 = -0.5, kA2 = 0.2;

void BM_BiquadOurs(benchmark::State& state) {
    BenchEngine& e = benchEngine();
    // The second inport and the event outport below both use type 27. Only the first two of the
    // three inports are connected.
    engine::PortLayout layout{nullptr, {1, 27, 26}, {1}, engine::getOversamplingOneX()};
    engine::IIRProcessor filter(&layout, nullptr);
    engine::AudioOutport source(kFrames, 2);
    std::unique_ptr<engine::Outport> events(engine::Outport::create(27, 0));
    // The feedback coefficients a1 and a2 come before b0, b1 and b2 in this event, unlike the
    // usual order.
    static_cast<engine::EventOutport*>(events.get())->getBuffer()->append(
        engine::BiquadEvent{0, 0, kA1, kA2, kB0, kB1, kB2});
    const std::vector<float> x = noise(2 * kFrames);
    std::copy(x.begin(), x.end(), source.getBuffer()->samples());
    source.getBuffer()->layout = 2;
    filter.connectInport(0, &source);
    filter.connectInport(1, events.get());
    filter.setParent(nullptr);
    // One untimed block delivers the coefficient event. The buffer is then cleared, so the timed
    // blocks run with settled coefficients and no event to handle.
    filter.processFunc.call(e.context());
    static_cast<engine::EventOutport*>(events.get())->getBuffer()->clear();
    for (auto _ : state) {
        filter.processFunc.call(e.context());
        benchmark::DoNotOptimize(filter.output.getBuffer()->samples()[0]);
    }
    perSample(state, 2.0 * kFrames);
}

void BM_BiquadScalar(benchmark::State& state) {
    const std::vector<float> x = noise(2 * kFrames);
    std::vector<float> y(2 * kFrames);
    // Two state values per channel, kept in double across blocks like a running filter.
    double s1[2] = {}, s2[2] = {};
    for (auto _ : state) {
        for (std::uint32_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < 2; ++c) {
                // The feedback terms are subtracted, so a1 = -0.5 adds half of the last output.
                // From rest an input of 1 gives out = 0.2, s1 = 0.4 + 0.1 = 0.5 and s2 = 0.2 -
                // 0.04 = 0.16, and the next output for a zero input is 0.5. s1 has to be updated
                // before s2 because it needs the old s2.
                const double in = x[2 * f + c], out = kB0 * in + s1[c];
                s1[c] = kB1 * in - kA1 * out + s2[c];
                s2[c] = kB2 * in - kA2 * out;
                y[2 * f + c] = float(out);
            }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    perSample(state, 2.0 * kFrames);
}

void BM_BiquadFaust(benchmark::State& state) {
    runFaust(state, "biquad", {{"b0", float(kB0)}, {"b1", float(kB1)}, {"b2", float(kB2)}, {"a1", float(kA1)},
                                  {"a2", float(kA2)}});
}

// ---- ladder ----

// Argument: channels (2 or 8; eight run as two four-lane vectors per frame).
void BM_LadderOurs(benchmark::State& state) {
    BenchEngine& e = benchEngine();
    const auto channels = std::uint32_t(state.range(0));
    // The port type follows the channel count, and the input and the output must use the same one.
    const engine::PortType type = channels == 8 ? 3 : 1;
    engine::PortLayout layout{nullptr, {type, 0, 0, 0, 0, 0, 0, 0}, {type}, engine::getOversamplingOneX()};
    engine::MultimodeFilterProcessor filter(&layout, nullptr);
    engine::AudioOutport source(kFrames, channels);
    std::vector<std::unique_ptr<engine::AudioOutport>> controls;
    // The first two values are the pitch of 72 and the resonance of 0.5 that the scalar version
    // also uses.
    const float values[7] = {72.0f, 0.5f, 0, 0, 0, 0, 1};
    for (float v : values) {
        controls.emplace_back(new engine::AudioOutport(kFrames, 1));
        // Writes the control value to the first eight samples only, not to one sample per frame.
        // The all-pass gain below is filled in the same way.
        for (int i = 0; i < 8; ++i)
            controls.back()->getBuffer()->samples()[i] = v;
    }
    const std::vector<float> x = noise(std::size_t(channels) * kFrames);
    std::copy(x.begin(), x.end(), source.getBuffer()->samples());
    source.getBuffer()->layout = channels;
    filter.connectInport(0, &source);
    for (int i = 0; i < 7; ++i)
        filter.connectInport(std::uint32_t(i + 1), controls[std::size_t(i)].get());
    filter.setParent(nullptr);
    for (auto _ : state) {
        filter.processFunc.call(e.context());
        benchmark::DoNotOptimize(filter.output.getBuffer()->samples()[0]);
    }
    perSample(state, double(channels) * kFrames);
}

// The same ladder with the coefficients computed per frame from the same constants.
void BM_LadderScalar(benchmark::State& state) {
    const std::vector<float> x = noise(2 * kFrames);
    std::vector<float> y(2 * kFrames);
    // Entries 0 to 3 are the four filter stages, and entry 4 is the last stage's value from the
    // frame before.
    float s[2][5] = {};
    const float pitch = 72.0f, resonance = 0.5f;
    for (auto _ : state) {
        for (std::uint32_t f = 0; f < kFrames; ++f) {
            // 0.057762265 is ln 2 / 12 and exp(2.1011784) is about 8.176 Hz, the frequency of MIDI
            // note 0. Pitch 72 thus gives about 523.25 Hz, and the cap of 9.241962 corresponds to
            // pitch 160.
            const float hz = std::exp(std::min(pitch * 0.057762265f, 9.241962f) + 2.1011784f);
            // One-pole coefficient for that frequency: the exponent is about -0.0685, so g is
            // about 0.066. The clamp keeps g at or below about 0.69 for high cutoffs.
            const float g = 1.0f - std::exp(std::clamp(-6.2831855f * hz / 48000.0f, -1.1749557f, 0.0f));
            // Feedback amount, here 2.15 * 0.5 = 1.075. The second limit falls as g rises, but at
            // this low cutoff it is in the tens of thousands and has no effect.
            const float k = std::min(std::clamp(2.15f * resonance, 0.0f, 2.15f), 0.5f / (g * g * g * g));
            // Makes up for level lost to the feedback. With k = 1.075 the gain is 3 / 1.925, about
            // 1.56.
            const float gain = 3.0f / (3.0f - k);
            for (int c = 0; c < 2; ++c) {
                // Feedback uses the sum of the last two outputs, which is twice their average. The
                // clamp bounds the input of the cubic that follows.
                float z = std::clamp(gain * x[2 * f + c] - k * (s[c][3] + s[c][4]), -12.0f, 12.0f);
                // Soft saturation: the factor is 1/3456, that is 1 / (2 * 12^3), so a value at the
                // clamp limit of 12 comes out as 11.5 while small values pass almost unchanged.
                z -= z * z * z * 0.00028935185f;
                // Must run before stage 3 is updated, or the feedback would lose the older output.
                // Each stage below then reads the value the previous stage has just produced.
                s[c][4] = s[c][3];
                s[c][0] += g * (z - s[c][0]);
                s[c][1] += g * (s[c][0] - s[c][1]);
                s[c][2] += g * (s[c][1] - s[c][2]);
                s[c][3] += g * (s[c][2] - s[c][3]);
                y[2 * f + c] = s[c][3];
            }
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    perSample(state, 2.0 * kFrames);
}

// Cutoff and q are on the Faust filter's own scales, so this case compares cost and not matching
// sound.
void BM_LadderFaust(benchmark::State& state) { runFaust(state, "ladder", {{"cutoff", 0.1f}, {"q", 2.0f}}); }

// ---- all-pass ----

engine::AudioBufferPtr monoBuffer() { return engine::AudioBufferPtr(engine::AudioBuffer::create(kFrames, 1)); }

void BM_AllpassOurs(benchmark::State& state) {
    engine::AllpassDelayLine lines[2] = {{0.05, 48000}, {0.05, 48000}};
    auto g = monoBuffer();
    for (int i = 0; i < 8; ++i)
        g->samples()[i] = 0.5f;
    // Layout 0 goes with a gain that holds one value, of which only the first eight samples are
    // filled. The audio buffers below use layout 1.
    g->layout = 0;
    engine::AudioBufferPtr x[2] = {monoBuffer(), monoBuffer()}, y[2] = {monoBuffer(), monoBuffer()};
    for (int c = 0; c < 2; ++c) {
        // The delay of 100 samples and the gain of 0.5 are the same in the scalar and Faust cases.
        // Each line handles one mono channel, hence the separate buffers and noise seeds.
        lines[c].delay = 100;
        const std::vector<float> v = noise(kFrames, unsigned(c + 1));
        std::copy(v.begin(), v.end(), x[c]->samples());
        x[c]->layout = 1;
    }
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c)
            lines[c].process(*g, *x[c], *y[c], kFrames);
        benchmark::DoNotOptimize(y[1]->samples()[0]);
    }
    perSample(state, 2.0 * kFrames);
}

void BM_AllpassScalar(benchmark::State& state) {
    // The length is a power of two, so masking with 4095 wraps the index.
    std::vector<float> ring[2] = {std::vector<float>(4096), std::vector<float>(4096)};
    const std::vector<float> x = noise(2 * kFrames);
    std::vector<float> y(2 * kFrames);
    std::uint32_t write = 0;
    const float g = 0.5f;
    for (auto _ : state) {
        for (std::uint32_t f = 0; f < kFrames; ++f) {
            for (int c = 0; c < 2; ++c) {
                // The unsigned difference may wrap below zero and the mask still finds the right
                // slot: write = 50 gives 4046. The read comes before the store at the write
                // position.
                const float d = ring[c][(write - 100) & 4095];
                const float w = x[2 * f + c] - g * d;
                // With g = 0.5 a single 1 gives an output of 0.5 at once and stores w = 1. A
                // hundred frames later d = 1, w = -0.5 and the output is 0.75.
                y[2 * f + c] = g * w + d;
                ring[c][write] = w;
            }
            // Advances once per frame, after both channels have used the same position.
            write = (write + 1) & 4095;
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    perSample(state, 2.0 * kFrames);
}

void BM_AllpassFaust(benchmark::State& state) { runFaust(state, "allpass", {{"delay", 100.0f}, {"gain", 0.5f}}); }

// ---- band filter bank: L 8192, N 1025, 4 or 24 bands; per output sample of every band ----

constexpr std::uint32_t kSize = 8192, kKernel = 1025, kHop = kSize - kKernel + 1;

// Returns only the inner edges as fractions of the full range: four bands give 0.25, 0.5 and 0.75,
// and a single band gives none.
std::vector<float> bandEdges(std::uint32_t bands) {
    std::vector<float> edges;
    for (std::uint32_t b = 1; b < bands; ++b)
        edges.push_back(float(b) / float(bands));
    return edges;
}

void BM_BankOurs(benchmark::State& state) {
    const auto bands = std::uint32_t(state.range(0));
    engine::FftFilterBank bank;
    // The transform is supplied before init is called and has the same length as the frame passed
    // to process.
    bank.transform = dsp::RealFftPtr(new dsp::RealFft(kSize));
    const std::vector<float> edges = bandEdges(bands);
    bank.init(bands, 1, kKernel, 0, edges.data(), 1.0f);
    std::vector<std::vector<float>> rings(bands, std::vector<float>(65536));
    std::vector<float*> pointers;
    for (auto& r : rings)
        pointers.push_back(r.data());
    engine::AlignedArray<float> frame(kSize);
    const std::vector<float> x = noise(kSize);
    std::copy(x.begin(), x.end(), frame.get());
    std::uint32_t position = 0;
    for (auto _ : state) {
        bank.process(frame.get(), pointers.data(), position, 65536);
        // Each pass yields 7168 new samples per band, the frame length less the 1024 that overlap.
        // The position is not wrapped here; when the 32-bit counter overflows it stays in step,
        // since 65536 divides 2^32.
        position += kHop;
        benchmark::DoNotOptimize(pointers[0][0]);
    }
    perSample(state, double(kHop) * bands);
}

// The kernels our bank designs, transformed by FFTW; one r2c, per band a complex product and one c2r.
void BM_BankFftw(benchmark::State& state) {
    const auto bands = std::uint32_t(state.range(0));
    float* frame = fftwf_alloc_real(kSize);
    float* out = fftwf_alloc_real(kSize);
    fftwf_complex* spectrum = fftwf_alloc_complex(kSize / 2 + 1);
    fftwf_complex* product = fftwf_alloc_complex(kSize / 2 + 1);
    // Planning with FFTW_MEASURE overwrites the arrays, so they are filled only after both plans
    // exist.
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(int(kSize), frame, spectrum, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_c2r_1d(int(kSize), product, out, FFTW_MEASURE);
    std::vector<std::vector<std::complex<float>>> kernels(bands, std::vector<std::complex<float>>(kSize / 2 + 1));
    // The kernel is noise and is the same for each band. The cost of the transforms and products
    // depends on the lengths, not on these values.
    const std::vector<float> k = noise(kKernel, 3);
    for (auto& kernel : kernels) {
        // Zero-pads the 1025 taps to the transform length. The spectrum is then copied out because
        // the next forward transform overwrites it.
        std::fill(frame, frame + kSize, 0.0f);
        std::copy(k.begin(), k.end(), frame);
        fftwf_execute(forward);
        std::copy_n(reinterpret_cast<const std::complex<float>*>(spectrum), kSize / 2 + 1, kernel.begin());
    }
    const std::vector<float> x = noise(kSize);
    std::vector<std::vector<float>> rings(bands, std::vector<float>(65536));
    std::uint32_t position = 0;
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), frame);
        fftwf_execute(forward);
        for (std::uint32_t b = 0; b < bands; ++b) {
            // FFTW does not normalise, so a forward and a backward transform multiply the signal
            // by 8192; this factor undoes it.
            const float scale = 1.0f / kSize;
            for (std::uint32_t i = 0; i <= kSize / 2; ++i) {
                const float kr = kernels[b][i].real(), ki = kernels[b][i].imag();
                const float re = spectrum[i][0] * kr - spectrum[i][1] * ki;
                const float im = spectrum[i][0] * ki + spectrum[i][1] * kr;
                product[i][0] = re * scale;
                product[i][1] = im * scale;
            }
            // The inverse real transform may destroy its input. That is harmless to the other
            // bands, because product is rebuilt for each one and the shared spectrum is left
            // alone.
            fftwf_execute(backward);
            for (std::uint32_t j = 0; j < kHop; ++j)
                rings[b][(position + j) & 65535] = out[kKernel - 1 + j];
        }
        position += kHop;
        benchmark::DoNotOptimize(rings[0][0]);
    }
    perSample(state, double(kHop) * bands);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(frame);
    fftwf_free(out);
    fftwf_free(spectrum);
    fftwf_free(product);
}

// One input, one output per band, uniform partitions of 2048 run in the calling thread.
void BM_BankZita(benchmark::State& state) {
    const auto bands = std::uint32_t(state.range(0));
    constexpr std::uint32_t kQuantum = 2048;
    Convproc convolver;
    // Equal quantum, minimum and maximum partition sizes force uniform partitions, and the 1025
    // taps fit into one. A nonzero result means the setup was refused, so the case is skipped
    // before anything is timed.
    if (convolver.configure(1, bands, kKernel, kQuantum, kQuantum, kQuantum, 0.0f) != 0) {
        state.SkipWithError("zita-convolver configuration refused");
        return;
    }
    std::vector<float> k = noise(kKernel, 3);
    for (std::uint32_t b = 0; b < bands; ++b)
        convolver.impdata_create(0, b, 1, k.data(), 0, int32_t(kKernel));
    convolver.start_process(0, 0);
    const std::vector<float> x = noise(kQuantum);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), convolver.inpdata(0));
        // The argument makes the call wait for any work still outstanding, so no output is left
        // unfinished when the iteration ends.
        convolver.process(true);
        benchmark::DoNotOptimize(convolver.outdata(0)[0]);
    }
    convolver.stop_process();
    convolver.cleanup();
    // An iteration advances by one quantum of 2048 frames, not by the hop of the other two bank
    // cases, and the counter is scaled to match.
    perSample(state, double(kQuantum) * bands);
}

// ---- sinc interpolation: 256 stereo output frames per iteration ----

struct LongSample {
    // 2^20 frames per channel, about 8 MiB in total, with different seeds so that left and right
    // differ.
    std::vector<float> left = noise(1 << 20, 11), right = noise(1 << 20, 12);
    void readChannel(float* destination, std::uint32_t channel, std::int64_t first, std::uint32_t count) {
        const std::vector<float>& data = channel == 0 ? left : right;
        for (std::uint32_t i = 0; i < count; ++i) {
            // Wraps at the power-of-two length, also for frames before the start: first = -3
            // becomes 1048573. The interpolator can therefore ask for samples around any position.
            const std::int64_t frame = (first + i) & ((1 << 20) - 1);
            destination[i] = data[std::size_t(frame)];
        }
    }
};

LongSample& longSample() {
    static LongSample sample;
    return sample;
}

// The benchmark argument is an index into this table, and the peers compare these values exactly
// to choose their ratio.
const double kRates[3] = {1.0, 1.0625, 3.3};

void BM_InterpOurs(benchmark::State& state) {
    const double rate = kRates[state.range(0)];
    // Positions are fixed point with 32 fractional bits, so a rate of 1.0625 becomes 4563402752. A
    // rate without an exact binary form, such as 3.3, is truncated to the nearest step below.
    const auto step = std::uint64_t(rate * 4294967296.0);
    engine::InterpolationCache cache;
    std::vector<float> out(2 * kFrames);
    // Starts at frame 1000, away from the beginning of the sample.
    std::int64_t position = std::int64_t(1000) << 32;
    const float* tables = engine::SharedConstants::sincTable();
    LongSample& sample = longSample();
    for (auto _ : state) {
        for (std::uint32_t f = 0; f < kFrames; ++f) {
            engine::SampleInterpolator::interpolateStereo(tables, &out[2 * f], &sample, position, step, cache);
            // Keeps the position below 2^51, which is frame 524288, so long runs loop over the
            // first half of the sample and never overflow.
            position = (position + std::int64_t(step)) & ((std::int64_t(1) << 51) - 1);
        }
        benchmark::DoNotOptimize(out.data());
    }
    perSample(state, 2.0 * kFrames);
}

std::vector<float> interleavedSource(std::size_t frames) {
    std::vector<float> v(2 * frames);
    LongSample& sample = longSample();
    for (std::size_t f = 0; f < frames; ++f) {
        v[2 * f] = sample.left[f];
        v[2 * f + 1] = sample.right[f];
    }
    return v;
}

void BM_InterpSpeex(benchmark::State& state) {
    const double rate = kRates[state.range(0)];
    // Expresses the rates as whole-number ratios of input to output: 16:16, 17:16 and 33:10.
    const spx_uint32_t in = rate == 1.0 ? 16 : rate == 1.0625 ? 17 : 33, outRate = rate == 3.3 ? 10 : 16;
    int error = 0;
    SpeexResamplerState* resampler = speex_resampler_init(2, in, outRate, SPEEX_RESAMPLER_QUALITY_DEFAULT, &error);
    // Holds one block's worth of input plus 64 spare frames, for example 844 + 64 = 908 at a rate
    // of 3.3, so the resampler can fill the whole output block.
    const std::vector<float> source = interleavedSource(std::size_t(kFrames * rate) + 64);
    std::vector<float> out(2 * kFrames);
    for (auto _ : state) {
        // The call replaces both counts with the frames it consumed and produced, so they are set
        // again for each iteration.
        spx_uint32_t inFrames = spx_uint32_t(source.size() / 2), outFrames = kFrames;
        speex_resampler_process_interleaved_float(resampler, source.data(), &inFrames, out.data(), &outFrames);
        benchmark::DoNotOptimize(out.data());
    }
    speex_resampler_destroy(resampler);
    perSample(state, 2.0 * kFrames);
}

void BM_InterpLibsamplerate(benchmark::State& state) {
    const double rate = kRates[state.range(0)];
    int error = 0;
    SRC_STATE* converter = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
    const std::vector<float> source = interleavedSource(std::size_t(kFrames * rate) + 64);
    std::vector<float> out(2 * kFrames);
    for (auto _ : state) {
        // Zeroing the struct leaves end_of_input at 0, so the converter treats each block as part
        // of a continuing stream.
        SRC_DATA data{};
        data.data_in = source.data();
        data.input_frames = long(source.size() / 2);
        data.data_out = out.data();
        data.output_frames = kFrames;
        // The library wants output rate over input rate, the inverse of the playback rate: 3.3
        // becomes about 0.303.
        data.src_ratio = 1.0 / rate;
        src_process(converter, &data);
        benchmark::DoNotOptimize(out.data());
    }
    src_delete(converter);
    perSample(state, 2.0 * kFrames);
}

// ---- dither: one call per 256 stereo frames ----

void BM_DitherOurs(benchmark::State& state) {
    std::vector<float> samples(2 * kFrames, 0.0f);
    for (auto _ : state) {
        // The count is in floats, 512 here, not in frames. The buffer is not cleared between
        // calls, so the noise accumulates in it, as it does in the next case.
        engine::addTpdfDither(samples.data(), 1.0f / 32768, std::int32_t(samples.size()));
        benchmark::DoNotOptimize(samples.data());
    }
    perSample(state, 2.0 * kFrames);
}

void BM_DitherPersistent(benchmark::State& state) {
    std::vector<float> samples(2 * kFrames, 0.0f);
    // The generators live outside the loop, so their seeding is not part of the measured time.
    std::mt19937 first(1), second(2);
    const float a = 1.0f / 32768;
    // The distribution excludes its upper bound, so the bound is moved one float above a to let a
    // itself occur.
    std::uniform_real_distribution<double> uniform(-double(a), std::nextafter(a, 1.0f));
    for (auto _ : state) {
        for (float& s : samples)
            s = float(double(s) + (uniform(first) + uniform(second)));
        benchmark::DoNotOptimize(samples.data());
    }
    perSample(state, 2.0 * kFrames);
}

} // namespace

BENCHMARK(BM_BiquadOurs);
BENCHMARK(BM_BiquadScalar);
BENCHMARK(BM_BiquadFaust);
// The argument is the channel count, and the case treats anything other than 8 as the stereo port
// type.
BENCHMARK(BM_LadderOurs)->Arg(2)->Arg(8);
BENCHMARK(BM_LadderScalar);
BENCHMARK(BM_LadderFaust);
BENCHMARK(BM_AllpassOurs);
BENCHMARK(BM_AllpassScalar);
BENCHMARK(BM_AllpassFaust);
BENCHMARK(BM_BankOurs)->Arg(4)->Arg(24);
BENCHMARK(BM_BankFftw)->Arg(4)->Arg(24);
BENCHMARK(BM_BankZita)->Arg(4)->Arg(24);
// Runs indices 0 to 2 of the rate table, so the range must follow any change in its length.
BENCHMARK(BM_InterpOurs)->DenseRange(0, 2);
BENCHMARK(BM_InterpSpeex)->DenseRange(0, 2);
BENCHMARK(BM_InterpLibsamplerate)->DenseRange(0, 2);
BENCHMARK(BM_DitherOurs);
BENCHMARK(BM_DitherPersistent);

BENCHMARK_MAIN();
