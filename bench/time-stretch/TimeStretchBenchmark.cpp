// The stretch workers and librubberband (R2 and R3, real-time mode) on the
// same stereo 48 kHz input in blocks of 256: real-time factor (x_realtime:
// seconds of audio per second), heap per instance (heap_MiB), and quality
// counters: f0 error of a 440 Hz tone (f0_cents), click onset error against
// the stretched click times (onset_ms), the loudest pre-echo before a click
// (preecho_dB), and the log-spectral distance of a tone-and-noise mix to its
// source (lsd_dB, at pitch 0).

#include <benchmark/benchmark.h>

#include <kiss_fftr.h>
#include <malloc.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "StretchWorkerHarness.h"
#include "tmo/timestretch/TimeStretchWorker.h"

namespace {

using tmo::core::TimeStretchWorker;
using tmo::core::test::ScriptedReader;

// A static initialiser registers each pairing of a stretcher with a stretch and pitch case, and
// run carries out one pairing. It times the rendering of the mix, then renders the tone and the
// clicks untimed to fill the quality counters. A Subject holds only its settings and builds a new
// stretcher in each render, so one instance can serve several cases. The sources are built once
// and shared as constants, and the measurements read only the left output channel.
constexpr double RATE = 48000;
constexpr double PI = 3.14159265358979323846;
constexpr uint32_t BLOCK = 256;
constexpr int64_t SOURCE_FRAMES = 8 * 48000;

struct Source {
    std::vector<float> left;
    std::vector<float> right;
    // Source frames where clicks begin, in ascending order; empty for the tone and the mix.
    std::vector<int64_t> onsets;
};

Source tone()
{
    Source s;
    s.left = tmo::core::test::sine(440, RATE, SOURCE_FRAMES, 0.5);
    s.right = tmo::core::test::sine(440, RATE, SOURCE_FRAMES, 0.4, 0.5);
    return s;
}

// Puts a 1 ms click every quarter second, 31 in all from frame 12000 to 372000, so the last one
// ends well inside the buffer. The sign flips on each sample while the level decays, and the first
// sample is the loudest at 0.8, so the recorded onset is also the peak.
Source clicks()
{
    Source s;
    s.left.assign(SOURCE_FRAMES, 0.0f);
    for (int64_t at = 12000; at < SOURCE_FRAMES; at += 12000) {
        for (int k = 0; k < 48; ++k) {
            s.left[std::size_t(at + k)] = float(0.8 * std::exp(-k / 8.0) * (k % 2 ? -1 : 1));
        }
        s.onsets.push_back(at);
    }
    s.right = s.left;
    return s;
}

// The tones are the same in both channels but each channel draws its own noise. The fixed seed
// keeps the signal identical between runs, which the spectral distance needs to be comparable.
Source mix()
{
    Source s;
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    s.left.resize(SOURCE_FRAMES);
    s.right.resize(SOURCE_FRAMES);
    for (int64_t i = 0; i < SOURCE_FRAMES; ++i) {
        const double t = double(i) / RATE;
        const float v = float(0.3 * std::sin(2 * PI * 220 * t) + 0.2 * std::sin(2 * PI * 660 * t) +
                              0.1 * std::sin(2 * PI * 1870 * t) + 0.05 * std::sin(2 * PI * 5200 * t));
        s.left[std::size_t(i)] = v + noise(random);
        s.right[std::size_t(i)] = v + noise(random);
    }
    return s;
}

const Source& toneSource()
{
    static const Source s = tone();
    return s;
}
const Source& clickSource()
{
    static const Source s = clicks();
    return s;
}
const Source& mixSource()
{
    static const Source s = mix();
    return s;
}

// glibc counts blocks it maps directly apart from those in its arenas, so both fields are added;
// large audio buffers could otherwise go uncounted.
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// One stretcher under test: made for a stretch (output per input duration)
// and a pitch shift, then asked for output in blocks.
class Subject {
public:
    virtual ~Subject() = default;
    // Output frames of `source`; `heap` gets the bytes the instance holds.
    virtual void render(const Source& source, double stretch, double semitones, int64_t frames,
                        std::vector<float>& left, std::vector<float>& right, size_t* heap) = 0;
};

class WorkerSubject final : public Subject {
public:
    explicit WorkerSubject(int32_t mode) : mode(mode) {}
    void render(const Source& source, double stretch, double semitones, int64_t frames, std::vector<float>& left,
                std::vector<float>& right, size_t* heap) override
    {
        // Read before the worker exists, so that the difference leaves out the sources and the
        // output vectors of earlier renders.
        const size_t before = heapInUse();
        std::unique_ptr<TimeStretchWorker> worker(tmo::core::createTimeStretchWorker(
            mode, 2, int32_t(RATE), int32_t(RATE), INT64_MAX / 4, 0, 0, 1, false, 1, 128));
        if (heap != nullptr) {
            *heap = heapInUse() - before;
        }
        worker->setup();
        ScriptedReader reader(source.left, source.right);
        // The worker's reader is given the click positions. RubberBandSubject passes no such hint
        // to its stretcher.
        reader.onsets = source.onsets;
        // Speed is source consumed per output, the inverse of stretch, in units where 4294967296
        // (2 to the 32nd) is normal speed. Stretch 2 gives 2147483648, half speed.
        const int64_t speed = int64_t(4294967296.0 / stretch);
        // Seven semitones up gives a frequency ratio of about 1.498, seven down about 0.667.
        const float pitch = float(std::exp2(semitones / 12));
        tmo::core::test::Played out = tmo::core::test::play(*worker, reader, frames, BLOCK, speed, pitch);
        left = std::move(out.left);
        right = std::move(out.right);
    }

private:
    const int32_t mode;
};

class RubberBandSubject final : public Subject {
public:
    explicit RubberBandSubject(bool finer) : finer(finer) {}
    void render(const Source& source, double stretch, double semitones, int64_t frames, std::vector<float>& left,
                std::vector<float>& right, size_t* heap) override
    {
        using RubberBand::RubberBandStretcher;
        const size_t before = heapInUse();
        const RubberBandStretcher::Options options =
            RubberBandStretcher::OptionProcessRealTime |
            (finer ? RubberBandStretcher::OptionEngineFiner : RubberBandStretcher::OptionEngineFaster);
        auto rb = std::make_unique<RubberBandStretcher>(size_t(RATE), 2, options, stretch, std::exp2(semitones / 12));
        // Neither loop below may pass process more than this many frames at once.
        rb->setMaxProcessSize(BLOCK);
        if (heap != nullptr) {
            *heap = heapInUse() - before;
        }
        // In real-time mode the stretcher pads nothing itself: the input
        // starts with its preferred pad of silence and the start delay is
        // dropped from the output, as a player compensating it would, so
        // that output and input line up.
        int64_t skip = int64_t(rb->getStartDelay());
        // Filled with silence at full length first, so that if the source runs out early the rest
        // of the output is zeros and the measurements can still index it.
        left.assign(std::size_t(frames), 0.0f);
        right.assign(std::size_t(frames), 0.0f);
        int64_t read = 0;
        int64_t done = 0;
        float l[BLOCK];
        float r[BLOCK];
        const std::vector<float> silence(BLOCK, 0.0f);
        // Feeds the pad in blocks, the last one shortened: a pad of 600 frames goes in as 256, 256
        // and 88.
        for (int64_t pad = int64_t(rb->getPreferredStartPad()); pad > 0; pad -= BLOCK) {
            const float* in[2] = {silence.data(), silence.data()};
            rb->process(in, size_t(std::min<int64_t>(pad, BLOCK)), false);
        }
        // Stops when the output is full or less than a whole block of source remains; a partial
        // last block is never fed.
        while (done < frames && read + BLOCK <= int64_t(source.left.size())) {
            while (rb->available() < int(BLOCK) && read + BLOCK <= int64_t(source.left.size())) {
                const float* in[2] = {source.left.data() + read, source.right.data() + read};
                rb->process(in, BLOCK, false);
                read += BLOCK;
            }
            float* out[2] = {l, r};
            // Can be less than a block once the source has run out, so the copy goes by the
            // returned count.
            const size_t got = rb->retrieve(out, BLOCK);
            for (size_t i = 0; i < got; ++i) {
                // The start delay need not be a multiple of the block, so it is dropped frame by
                // frame, and a block can be part skipped and part kept.
                if (skip > 0) {
                    --skip;
                    continue;
                }
                if (done < frames) {
                    left[std::size_t(done)] = l[i];
                    right[std::size_t(done)] = r[i];
                    ++done;
                }
            }
        }
    }

private:
    const bool finer;
};

// The frequency of the strongest component within 100 cents of `around`,
// in 0.5-cent steps.
double strongest(const std::vector<float>& v, std::size_t from, std::size_t count, double around)
{
    double best = around;
    // Below any real power, so the first candidate is always taken. Silent input therefore returns
    // the lowest one, 100 cents under around.
    double bestPower = -1;
    for (double c = -100; c <= 100; c += 0.5) {
        const double f = around * std::exp2(c / 1200);
        const double w = 2 * PI * f / RATE;
        double re = 0;
        double im = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // The Hann window keeps leakage from the ends of the excerpt from shifting the peak.
            // Each candidate is correlated directly with a sine and cosine, since FFT bins of this
            // length would lie about 1.46 Hz apart while a 0.5-cent step at 440 Hz is about 0.13
            // Hz.
            const double window = 0.5 - 0.5 * std::cos(2 * PI * double(i) / double(count));
            re += window * v[from + i] * std::cos(w * double(i));
            im += window * v[from + i] * std::sin(w * double(i));
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

// Mean click onset error (ms) and the loudest pre-echo (dB below the click).
std::pair<double, double> clickCounters(const std::vector<float>& out, const Source& source, double stretch)
{
    double error = 0;
    double echo = -120;
    int counted = 0;
    for (const int64_t at : source.onsets) {
        // Where the click should land in the output: at stretch 1.25 the click at 12000 is
        // expected at 15000.
        const int64_t expected = int64_t(double(at) * stretch);
        const int64_t window = 1920; // 40 ms
        // The double margin in front covers the pre-echo search, which can start 1440 frames
        // before an onset that is itself up to 1920 early, 3360 in total.
        if (expected - 2 * window < 0 || expected + window >= int64_t(out.size())) {
            continue;
        }
        float peak = 0;
        for (int64_t i = expected - window; i < expected + window; ++i) {
            peak = std::max(peak, std::fabs(out[std::size_t(i)]));
        }
        if (peak < 1e-3f) {
            // No click came through here. Skipping it avoids dividing by a zero peak, and it
            // counts towards neither result.
            continue;
        }
        int64_t heard = expected;
        for (int64_t i = expected - window; i < expected + window; ++i) {
            // The onset is the first sample to reach half the local peak, which makes the measure
            // independent of the output level.
            if (std::fabs(out[std::size_t(i)]) >= 0.5f * peak) {
                heard = i;
                break;
            }
        }
        float before = 0;
        // Searches from 30 ms to 3 ms before the heard onset; the gap keeps the click's own rise
        // from counting as pre-echo.
        for (int64_t i = heard - 1440; i < heard - 144; ++i) {
            before = std::max(before, std::fabs(out[std::size_t(i)]));
        }
        error += std::fabs(double(heard - expected)) * 1000 / RATE;
        // The floor keeps the logarithm finite when nothing precedes the click. A level of 0.008
        // before a peak of 0.8 gives -40 dB.
        echo = std::max(echo, 20 * std::log10(std::max(double(before), 1e-6) / double(peak)));
        ++counted;
    }
    // With no click measured the error is NAN, not a perfect zero, and the echo stays at its
    // starting -120.
    return {counted > 0 ? error / counted : NAN, echo};
}

// Sums the power of half-overlapping Hann frames and scales the result to a total of 1, so that
// neither loudness nor length affects a comparison. The range must hold at least one frame of 2048
// samples that is not silent, or the total is zero.
std::vector<double> averageSpectrum(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    constexpr int N = 2048;
    kiss_fftr_cfg cfg = kiss_fftr_alloc(N, 0, nullptr, nullptr);
    std::vector<double> power(N / 2 + 1, 0.0);
    std::vector<float> frame(N);
    std::vector<kiss_fft_cpx> bins(N / 2 + 1);
    for (std::size_t at = from; at + N <= to; at += N / 2) {
        for (int i = 0; i < N; ++i) {
            frame[std::size_t(i)] = float(v[at + std::size_t(i)] * (0.5 - 0.5 * std::cos(2 * PI * i / N)));
        }
        kiss_fftr(cfg, frame.data(), bins.data());
        for (int k = 0; k <= N / 2; ++k) {
            power[std::size_t(k)] += double(bins[std::size_t(k)].r) * bins[std::size_t(k)].r +
                                     double(bins[std::size_t(k)].i) * bins[std::size_t(k)].i;
        }
    }
    kiss_fftr_free(cfg);
    double total = 0;
    for (const double p : power) {
        total += p;
    }
    for (double& p : power) {
        p /= total;
    }
    return power;
}

double logSpectralDistance(const std::vector<float>& out, const Source& source)
{
    const std::vector<double> a = averageSpectrum(source.left, 0, source.left.size());
    // Leaves out 0.2 s at each end, where the stretcher starts and stops. The sizes are unsigned,
    // so the output must be longer than 19200 frames; run passes 144000.
    const std::vector<double> b = averageSpectrum(out, 9600, out.size() - 9600);
    double sum = 0;
    int n = 0;
    for (std::size_t k = 2; k < 725; ++k) { // about 50 Hz to 17 kHz
        // The small offset keeps empty bins from giving an infinite ratio. A bin with twice the
        // share of power differs by about 3 dB.
        const double d = 10 * std::log10((a[k] + 1e-12) / (b[k] + 1e-12));
        sum += d * d;
        ++n;
    }
    return std::sqrt(sum / n);
}

void run(benchmark::State& state, std::shared_ptr<Subject> subject, double stretch, double semitones)
{
    const int64_t frames = int64_t(3 * RATE);
    std::vector<float> left;
    std::vector<float> right;
    size_t heap = 0;
    for (auto _ : state) {
        subject->render(mixSource(), stretch, semitones, frames, left, right, &heap);
        benchmark::DoNotOptimize(left.data());
    }
    // The rate flag divides by elapsed time: two iterations make six seconds of audio, so 0.1 s of
    // work reports 60.
    state.counters["x_realtime"] =
        benchmark::Counter(double(frames) / RATE * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["heap_MiB"] = double(heap) / (1024.0 * 1024.0);
    // A pitch shift moves the partials to other bins, so the distance to the source would measure
    // the shift and not the quality.
    if (semitones == 0) {
        state.counters["lsd_dB"] = logSpectralDistance(left, mixSource());
    }
    subject->render(toneSource(), stretch, semitones, frames, left, right, nullptr);
    const double expected = 440 * std::exp2(semitones / 12);
    // Starts half a second in, past the onset of the output. The result is positive when the tone
    // is sharp, and it has to be read before the clicks overwrite left.
    state.counters["f0_cents"] = 1200 * std::log2(strongest(left, 24000, 32768, expected) / expected);
    // Limits the render to what seven seconds of source can supply. This takes effect only below a
    // stretch of about 0.43; the registered cases all get three seconds.
    subject->render(clickSource(), stretch, semitones, int64_t(std::min(3.0, 7.0 * stretch) * RATE), left, right,
                    nullptr);
    const auto [onset, echo] = clickCounters(left, clickSource(), stretch);
    state.counters["onset_ms"] = onset;
    state.counters["preecho_dB"] = echo;
}

const bool registered = [] {
    // The array ends with the initialiser, but each registered benchmark keeps its own shared
    // pointer, so the subjects live until they run.
    const std::pair<const char*, std::shared_ptr<Subject>> subjects[] = {
        {"molvana", std::make_shared<WorkerSubject>(1)},
        {"molvana-4band", std::make_shared<WorkerSubject>(3)},
        {"subband24", std::make_shared<WorkerSubject>(4)},
        {"slice", std::make_shared<WorkerSubject>(5)},
        {"cyclic", std::make_shared<WorkerSubject>(6)},
        {"complex", std::make_shared<WorkerSubject>(7)},
        {"kit-q0", std::make_shared<WorkerSubject>(10)},
        {"kit-q1", std::make_shared<WorkerSubject>(11)},
        {"kit-q2", std::make_shared<WorkerSubject>(12)},
        {"kit-q3", std::make_shared<WorkerSubject>(13)},
        {"rubberband-r2", std::make_shared<RubberBandSubject>(false)},
        {"rubberband-r3", std::make_shared<RubberBandSubject>(true)},
    };
    // Stretch first, semitones second; each case changes only one of the two.
    const std::pair<double, double> cases[] = {{0.5, 0}, {0.8, 0}, {1.25, 0}, {2, 0}, {1, 7}, {1, -7}};
    for (const auto& [name, subject] : subjects) {
        for (const auto& [stretch, semitones] : cases) {
            // Cutting to four characters turns 0.500000 into 0.50, giving labels such as
            // slice/stretch:0.50/semitones:0.
            const std::string label = std::string(name) + "/stretch:" + std::to_string(stretch).substr(0, 4) +
                                      "/semitones:" + std::to_string(int(semitones));
            benchmark::RegisterBenchmark(label.c_str(), run, subject, stretch, semitones)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2);
        }
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
