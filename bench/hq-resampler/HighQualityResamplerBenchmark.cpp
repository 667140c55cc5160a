// Any-ratio conversion with steep filters: ours at the five quality codes and at
// soxr VHQ's own figures (passband to 95 % of fN, 175 dB), against libsoxr SOXR_HQ,
// libsoxr at our code 5's figures (soxr5) and SOXR_VHQ (linear phase, float I/O,
// one thread) and libsamplerate SRC_SINC_BEST_QUALITY, on the same input and
// output buffers.
//
// Timed: ratios 2, 4, 8, 16 each way, 2/3, 4/3, 160/147, 147/160; 1, 2 and 8
// channels; blocks of 128 and 512 input frames. The counter ns_out_ch is
// nanoseconds per output frame per channel.
//
// `--quality` prints instead, per ratio and library (mono, float path): the worst
// alias (down) or image (up) of tones from the transition band on, in dB; the
// passband ripple up to each library's passband edge; the −3 dB point as a
// fraction of fN; the delay in input samples measured from the phase of a
// passband sine (ours: also as reported); the heap one instance holds. For our
// rows two more figures split the worst alias or image into its causes: the kits
// alone on doubles (the filter design), and what float I/O adds to them (the
// float path's output less the double path's). The image tones sit a fraction of
// a hertz off the band's edges: a tone whose output repeats after a short period
// (fN·0.95 at ×4 repeats every 160 outputs) piles its float rounding error onto a
// few lines that its images lie on too, about 10 dB above where the same error
// spreads for any other tone, and which library meets that happens depends on
// where its band puts its tones. Off the grid every library's float path shows
// its filters.
//
// On a shared machine compare minima of many short repetitions:
//   hq-resampler-bench-avx2 --benchmark_repetitions=10 --benchmark_min_time=0.02
//       --benchmark_report_aggregates_only=true
// libsoxr picks its engines when it runs: on a machine with AVX its double-precision
// engine (soxr5, soxrVHQ) uses it whichever of our builds runs beside it;
// SOXR_USE_SIMD64=0 in the environment keeps it off AVX, as on a machine the SSE4.1
// build is for.

#include "dsp/HighQualityRealtimeResampler.h"
#include "dsp/SincResamplerKit.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

struct Ratio {
    const char* name;
    std::uint32_t in, out;
};
const Ratio kRatios[] = {{"up2", 48000, 96000},     {"up4", 48000, 192000},   {"up8", 48000, 384000},
                         {"up16", 48000, 768000},   {"down2", 96000, 48000},  {"down4", 192000, 48000},
                         {"down8", 384000, 48000},  {"down16", 768000, 48000}, {"2/3", 132300, 88200},
                         {"4/3", 132300, 176400},   {"160/147", 44100, 48000}, {"147/160", 48000, 44100}};

enum Library { kOurs5, kOurs10, kOurs20, kOurs250, kOurs40, kOursVHQ, kSoxrHQ, kSoxr5, kSoxrVHQ, kSrcBest, kLibraries };
const char* const kLibraryNames[] = {"ours5",  "ours10", "ours20", "ours250", "ours40",
                                     "oursVHQ", "soxrHQ", "soxr5",  "soxrVHQ", "srcBest"};
const int kCodes[] = {5, 10, 20, 250, 40};

class Converter {
public:
    virtual ~Converter() = default;
    // Converts `frames` interleaved frames; returns the output frames written.
    virtual std::size_t run(const float* in, std::size_t frames, float* out, std::size_t capacity) = 0;
    virtual double reportedDelay() const { return -1.0; }
    // Transition band of the library's figures, as a fraction of fN.
    virtual double band() const = 0;
};

std::unique_ptr<dsp::Resampler> makeHQ(int channels, std::uint32_t in, std::uint32_t out, std::size_t block, int code)
{
    switch (channels) {
    case 1: return std::make_unique<dsp::MonoHQResampler>(in, out, block, code);
    case 2: return std::make_unique<dsp::StereoHQResampler>(in, out, block, code);
    case 4: return std::make_unique<dsp::QuadHQResampler>(in, out, block, code);
    default: return std::make_unique<dsp::OctoHQResampler>(in, out, block, code);
    }
}

class Ours final : public Converter {
public:
    Ours(int channels, const Ratio& r, std::size_t block, int code)
        : resampler_(makeHQ(channels, r.in, r.out, block, code)), band_(dsp::highQualitySettings(code).bandPercent / 100)
    {
    }
    std::size_t run(const float* in, std::size_t frames, float* out, std::size_t capacity) override
    {
        return resampler_->process(in, out, frames);
    }
    double reportedDelay() const override { return double(resampler_->getLatency()) + resampler_->getLatencyFraction(); }
    double band() const override { return band_; }

private:
    std::unique_ptr<dsp::Resampler> resampler_;
    double band_;
};

// Our kits at settings no quality code has, driven as the high-quality resampler drives them.
class OursKits final : public Converter {
public:
    OursKits(int channels, const Ratio& r, std::size_t block, double bandPercent, double attenuation)
        : channels_(channels), num_(r.out), den_(r.in), band_(bandPercent / 100)
    {
        for (int c = 0; c < channels; ++c)
            kits_.push_back(std::make_unique<dsp::SincResamplerKit>(r.in, r.out, int(block), bandPercent, attenuation));
    }
    std::size_t run(const float* in, std::size_t frames, float* out, std::size_t capacity) override
    {
        switch (channels_) {
        case 1: return runChannels<1>(in, frames, out);
        case 2: return runChannels<2>(in, frames, out);
        case 4: return runChannels<4>(in, frames, out);
        default: return runChannels<8>(in, frames, out);
        }
    }
    double reportedDelay() const override { return kits_[0]->delay(); }
    double band() const override { return band_; }

private:
    // The loops of the high-quality resampler, whose channel count is known when it is compiled.
    template <int Channels>
    std::size_t runChannels(const float* in, std::size_t frames, float* out)
    {
        const std::uint64_t total = remainder_ + frames * num_;
        const std::size_t due = std::size_t(total / den_);
        remainder_ = total % den_;
        std::array<double*, Channels> conversion;
        for (int c = 0; c < Channels; ++c)
            conversion[c] = kits_[c]->inputSlot();
        dsp::deinterleaveWidened<Channels>(in, frames, conversion);
        std::array<const double*, Channels> delivered;
        std::array<std::size_t, Channels> heads;
        for (int c = 0; c < Channels; ++c) {
            double* kitOut = nullptr;
            const std::size_t n = std::size_t(kits_[c]->process(conversion[c], int(frames), kitOut));
            delivered[c] = kitOut;
            heads[c] = due - std::min(n, due);
        }
        dsp::interleaveNarrowed<Channels>(delivered, heads, due, out);
        return due;
    }

    int channels_;
    std::uint64_t num_, den_, remainder_ = 0;
    std::vector<std::unique_ptr<dsp::SincResamplerKit>> kits_;
    double band_;
};

class Soxr final : public Converter {
public:
    Soxr(int channels, const Ratio& r, unsigned long recipe)
        : Soxr(channels, r, soxr_quality_spec(recipe | SOXR_LINEAR_PHASE, 0))
    {
    }
    Soxr(int channels, const Ratio& r, const soxr_quality_spec_t& quality) : quality_(quality)
    {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_ = soxr_create(r.in, r.out, unsigned(channels), &error, &io, &quality_, &runtime);
        if (error)
            throw std::runtime_error(error);
    }
    ~Soxr() override { soxr_delete(soxr_); }
    std::size_t run(const float* in, std::size_t frames, float* out, std::size_t capacity) override
    {
        std::size_t used = 0, written = 0;
        soxr_process(soxr_, in, frames, &used, out, capacity, &written);
        return written;
    }
    double band() const override { return 1.0 - quality_.passband_end; }
    // The engine libsoxr chose at run time (its instruction set shows in the name).
    const char* engine() const { return soxr_engine(soxr_); }

private:
    soxr_quality_spec_t quality_;
    soxr_t soxr_ = nullptr;
};

// soxr at our code 5's quality, its passband to 99.2 % of fN and about 180 dB down from fN on (29 bits): `--quality`
// finds the same -3 dB point (0.9955 fN), the same worst alias (both at the float path's rounding) and images from
// 2.3 dB above to 5.5 dB below ours; its passband droops by up to 0.007 dB at 160/147 and 147/160 where ours stays
// flat to 1e-7 dB (soxr's smallest roll-off allows 0.01 dB).
soxr_quality_spec_t soxrAsCode5()
{
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_32_BITQ | SOXR_LINEAR_PHASE, 0);
    quality.precision = 29;
    quality.passband_end = 0.992;
    quality.stopband_begin = 1.0;
    return quality;
}

class Src final : public Converter {
public:
    Src(int channels, const Ratio& r) : ratio_(double(r.out) / r.in)
    {
        int error = 0;
        state_ = src_new(SRC_SINC_BEST_QUALITY, channels, &error);
        if (!state_)
            throw std::runtime_error(src_strerror(error));
    }
    ~Src() override { src_delete(state_); }
    std::size_t run(const float* in, std::size_t frames, float* out, std::size_t capacity) override
    {
        SRC_DATA data{};
        data.data_in = in;
        data.data_out = out;
        data.input_frames = long(frames);
        data.output_frames = long(capacity);
        data.src_ratio = ratio_;
        if (int error = src_process(state_, &data))
            throw std::runtime_error(src_strerror(error));
        return std::size_t(data.output_frames_gen);
    }
    // Its stated 97 % bandwidth is not met here (about −10 dB at 0.97·fN); the ripple is taken to 0.9·fN.
    double band() const override { return 0.10; }

private:
    double ratio_;
    SRC_STATE* state_ = nullptr;
};

std::unique_ptr<Converter> make(Library library, int channels, const Ratio& r, std::size_t block)
{
    switch (library) {
    case kOursVHQ: return std::make_unique<OursKits>(channels, r, block, 5.0, 175.0);
    case kSoxrHQ: return std::make_unique<Soxr>(channels, r, SOXR_HQ);
    case kSoxr5: return std::make_unique<Soxr>(channels, r, soxrAsCode5());
    case kSoxrVHQ: return std::make_unique<Soxr>(channels, r, SOXR_VHQ);
    case kSrcBest: return std::make_unique<Src>(channels, r);
    default: return std::make_unique<Ours>(channels, r, block, kCodes[library]);
    }
}

// ---- speed ----

void BM_Convert(benchmark::State& state)
{
    const Ratio& r = kRatios[state.range(0)];
    const int channels = int(state.range(1));
    const std::size_t block = std::size_t(state.range(2));
    const auto library = Library(state.range(3));
    std::vector<float> input(block * channels);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& v : input)
        v = noise(random);
    const std::size_t outFrames = std::size_t(std::ceil(double(block) * r.out / r.in)) + 64;
    std::vector<float> output(outFrames * channels * 4);
    auto converter = make(library, channels, r, block);
    std::size_t produced = 0;
    for (int k = 0; k < 64; ++k) // past the filling phase
        converter->run(input.data(), block, output.data(), outFrames);
    for (auto _ : state) {
        produced += converter->run(input.data(), block, output.data(), outFrames);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetLabel(std::string(r.name) + " " + kLibraryNames[library]);
    state.counters["ns_out_ch"] = benchmark::Counter(double(produced) * channels * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void speedArguments(benchmark::internal::Benchmark* b)
{
    for (std::int64_t r = 0; r < std::int64_t(std::size(kRatios)); ++r)
        for (std::int64_t channels : {1, 2, 8})
            for (std::int64_t block : {128, 512})
                for (std::int64_t library = 0; library < kLibraries; ++library)
                    b->Args({r, channels, block, library});
}

BENCHMARK(BM_Convert)->Apply(speedArguments)->MinTime(0.05);

// ---- quality ----

std::vector<double> analysisWindow(std::size_t n)
{
    auto i0 = [](double x) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 500 && term > sum * 1e-20; ++k) {
            term *= x * x / 4.0 / (double(k) * k);
            sum += term;
        }
        return sum;
    };
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2.0 * double(i) / double(n - 1) - 1.0;
        w[i] = i0(24.0 * std::sqrt(std::max(0.0, 1.0 - t * t))) / i0(24.0);
    }
    return w;
}

struct Run {
    std::vector<double> y;
    std::size_t start, span;
    double rate;
    std::vector<double> w;

    std::complex<double> at(double f) const
    {
        std::complex<double> sum = 0.0;
        double weight = 0.0;
        for (std::size_t k = 0; k < span; ++k) {
            sum += w[k] * double(y[start + k]) * std::polar(1.0, -2.0 * kPi * f * double(start + k) / rate);
            weight += w[k];
        }
        return 2.0 * sum / weight;
    }
    double amplitude() const
    {
        double p = 0.0, weight = 0.0;
        for (std::size_t k = 0; k < span; ++k) {
            p += w[k] * double(y[start + k]) * double(y[start + k]);
            weight += w[k];
        }
        return std::sqrt(2.0 * p / weight);
    }
};

double dB(double a) { return 20.0 * std::log10(std::max(a, 1e-20)); }

// The image tones' offset from the band's edges, over fN: enough to move the output's period past the analysis span.
constexpr double kOffGrid = 1e-5;

// A mono signal through a fresh converter in blocks of 512; analysed over its last `span` output samples.
// Output a library holds back behind the frames due for its input, in input samples, after the last run.
double gHeldBack = 0.0;

Run runSignal(Library library, const Ratio& r, const std::vector<float>& x, std::size_t span)
{
    auto c = make(library, 1, r, 512);
    std::vector<double> y;
    std::vector<float> out(std::size_t(512.0 * r.out / r.in) + 1024);
    std::size_t fed = 0;
    for (std::size_t at = 0; at + 512 <= x.size(); at += 512) {
        const std::size_t n = c->run(x.data() + at, 512, out.data(), out.size());
        fed += 512;
        y.insert(y.end(), out.begin(), out.begin() + std::ptrdiff_t(n));
    }
    gHeldBack = (double(fed) * r.out / r.in - double(y.size())) * r.in / r.out;
    span = std::min(span, y.size() / 2);
    return Run{std::move(y), 0, span, double(r.out), analysisWindow(span)};
}

// The settings of our kits behind a library, or false for a peer.
bool kitSettings(Library library, double& bandPercent, double& attenuation)
{
    if (library == kOursVHQ) {
        bandPercent = 5.0;
        attenuation = 175.0;
        return true;
    }
    if (library > kOursVHQ)
        return false;
    const dsp::HighQualitySettings s = dsp::highQualitySettings(kCodes[library]);
    bandPercent = s.bandPercent;
    attenuation = s.attenuationDb;
    return true;
}

// A tone of the same length through one kit on doubles (from the head zeros on, as the resampler delivers it);
// with floatIO the input is rounded to float first and the output after, as the float path rounds them.
Run runKitTone(const Ratio& r, double bandPercent, double attenuation, double f, std::size_t span,
               double settleInputs, bool floatIO)
{
    const double ratio = double(r.out) / r.in;
    const std::size_t inputs = std::size_t((double(span) / ratio + settleInputs) / 512.0 + 2) * 512;
    dsp::SincResamplerKit kit(r.in, r.out, 512, bandPercent, attenuation);
    std::vector<double> x(inputs), y(kit.headSamples(), 0.0);
    for (std::size_t n = 0; n < inputs; ++n) {
        x[n] = std::sin(2.0 * kPi * f * double(n) / r.in);
        if (floatIO)
            x[n] = double(float(x[n]));
    }
    for (std::size_t at = 0; at + 512 <= inputs; at += 512) {
        double* out = nullptr;
        const int n = kit.process(x.data() + at, 512, out);
        y.insert(y.end(), out, out + n);
    }
    if (floatIO)
        for (double& v : y)
            v = double(float(v));
    span = std::min(span, y.size() / 2);
    const std::size_t start = y.size() - span;
    return Run{std::move(y), start, span, double(r.out), analysisWindow(span)};
}

Run runTone(Library library, const Ratio& r, double f, std::size_t span, double settleInputs)
{
    const double ratio = double(r.out) / r.in;
    const std::size_t inputs = std::size_t((double(span) / ratio + settleInputs) / 512.0 + 2) * 512;
    std::vector<float> x(inputs);
    for (std::size_t n = 0; n < inputs; ++n)
        x[n] = float(std::sin(2.0 * kPi * f * double(n) / r.in));
    Run run = runSignal(library, r, x, span);
    run.start = run.y.size() - run.span;
    return run;
}

void printQuality()
{
    std::printf("ratio lib | worst alias/image dB (ours: on the kits' doubles, and what float I/O adds) | ripple dB (to passband edge) | -3 dB point / fN | delay in the "
                "signal (ours reported) + output held back = real-time delay, input samples | heap bytes first / "
                "another instance\n");
    std::printf("soxr engine: HQ %s, as code 5 %s, VHQ %s\n", Soxr(1, kRatios[0], SOXR_HQ).engine(),
                Soxr(1, kRatios[0], soxrAsCode5()).engine(), Soxr(1, kRatios[0], SOXR_VHQ).engine());
    for (const Ratio& r : kRatios) {
        const double fN = 0.5 * std::min(r.in, r.out);
        const bool up = r.out > r.in;
        for (int lib = 0; lib < kLibraries; ++lib) {
            const auto library = Library(lib);
            const struct mallinfo2 m0 = mallinfo2();
            auto probe = make(library, 1, r, 512);
            const struct mallinfo2 m1 = mallinfo2();
            auto second = make(library, 1, r, 512);
            const struct mallinfo2 m2 = mallinfo2();
            const double b = probe->band();
            second.reset();

            // Coarse delay from the peak of an impulse response, refined by the phase of a passband sine;
            // the response runs past the delay the library reports (ours reach 10^5 samples at code 5).
            std::vector<float> impulse(65536 + std::size_t(2.0 * std::max(0.0, probe->reportedDelay())), 0.0f);
            impulse[20000] = 1.0f;
            Run ir = runSignal(library, r, impulse, 1);
            std::size_t peak = 0;
            for (std::size_t k = 0; k < ir.y.size(); ++k)
                if (std::abs(ir.y[k]) > std::abs(ir.y[peak]))
                    peak = k;
            const double coarse = double(peak) * r.in / r.out - 20000.0;
            const double heldBack = gHeldBack;
            // Past the delay and what the library holds back (soxr at high precision: more than 10^4 samples).
            const double settle = 2.0 * std::abs(coarse) + std::max(0.0, heldBack) + 4096.0;
            const double ft = 0.25 * fN;
            const std::complex<double> zt = runTone(library, r, ft, 16384, settle).at(ft);
            const double period = r.in / ft;
            double delay = -(std::arg(zt) + kPi / 2.0) / (2.0 * kPi * ft / r.in);
            delay += period * std::round((coarse - delay) / period);

            // Ripple up to the passband edge.
            double lo = 0.0, hi = -100.0;
            for (double u : {0.02, 0.3, 0.6, 0.8, 0.9, 0.95, 1.0}) {
                const double f = fN * (1.0 - b) * u;
                const std::size_t span = std::size_t(std::max(16384.0, 40.0 * r.out / f));
                const double g = dB(std::abs(runTone(library, r, f, span, settle).at(f)));
                lo = std::min(lo, g);
                hi = std::max(hi, g);
            }
            // -3 dB point by bisection between the passband edge and fN.
            double a = fN * 0.5, z = fN * 0.9995;
            const auto gain = [&](double f) { return dB(std::abs(runTone(library, r, f, 16384, settle).at(f))); };
            double point = gain(z) > -3.0 ? 1.0 : 0.0;
            if (point == 0.0) {
                for (int i = 0; i < 14; ++i) {
                    const double mid = 0.5 * (a + z);
                    (gain(mid) > -3.0 ? a : z) = mid;
                }
                point = 0.5 * (a + z) / fN;
            }
            // Worst image or alias from fN on, of the tones `tone` gives (frequency, span → run).
            const std::size_t span = std::size_t(std::clamp(12.0 * r.out / (0.2 * b * fN), 16384.0, 262144.0));
            const auto worstOf = [&](auto tone) {
                double worst = -400.0;
                if (up) {
                    for (double u : {1.0, 0.5, 0.1}) {
                        const double f = fN * (1.0 - b * u) - kOffGrid * fN;
                        const Run run = tone(f, span);
                        for (double k = 1.0; k * r.in - f < 0.5 * r.out; k += 1.0) {
                            worst = std::max(worst, dB(std::abs(run.at(k * r.in - f))));
                            if (k * r.in + f < 0.5 * r.out)
                                worst = std::max(worst, dB(std::abs(run.at(k * r.in + f))));
                        }
                    }
                } else {
                    const double top = 0.5 * r.in;
                    for (double f : {fN * 1.002, fN * (1.0 + b), 0.5 * (fN + top), 0.98 * top})
                        if (f < top)
                            worst = std::max(worst, dB(tone(f, std::size_t(16384)).amplitude()));
                }
                return worst;
            };
            const double worst = worstOf([&](double f, std::size_t n) { return runTone(library, r, f, n, settle); });
            char split[48] = "";
            double kitBand = 0.0, kitAttenuation = 0.0;
            if (kitSettings(library, kitBand, kitAttenuation)) {
                const double design = worstOf([&](double f, std::size_t n) {
                    return runKitTone(r, kitBand, kitAttenuation, f, n, settle, false);
                });
                const double rounding = worstOf([&](double f, std::size_t n) {
                    Run run = runKitTone(r, kitBand, kitAttenuation, f, n, settle, true);
                    const Run exact = runKitTone(r, kitBand, kitAttenuation, f, n, settle, false);
                    for (std::size_t k = 0; k < run.y.size(); ++k)
                        run.y[k] -= exact.y[k];
                    return run;
                });
                std::snprintf(split, sizeof split, " (doubles %6.1f, float I/O adds %6.1f)", design, rounding);
            }
            std::printf("%-7s %-7s | %7.1f%s | %+.1e .. %+.1e | %.4f | %9.3f (%9.3f) + %8.3f = %9.3f | %zu / %zu\n",
                        r.name, kLibraryNames[lib], worst, split, lo, hi, point, delay, probe->reportedDelay(), heldBack,
                        delay + heldBack,
                        std::size_t((m1.uordblks + m1.hblkhd) - (m0.uordblks + m0.hblkhd)),
                        std::size_t((m2.uordblks + m2.hblkhd) - (m1.uordblks + m1.hblkhd)));
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quality") == 0) {
            printQuality();
            return 0;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
