// Whole-factor conversion up and down by 2, 4 and 8 for 1, 2 and 8 channels,
// blocks of 256 base-rate frames. Every converter reads the same input and
// writes the same output buffer; set-ups happen outside the timed loops.
//
// The counter ns_frame_ch is nanoseconds per base-rate frame per channel;
// latency is the delay in base-rate samples: ours as reported, the peers'
// measured as the peak of their impulse response (outside the timed loop).
//
// On a shared machine compare the minima of many short repetitions:
//   resampler-bench-avx2 --benchmark_repetitions=20 --benchmark_min_time=0.01
//       --benchmark_report_aggregates_only=true   (then read the _min rows)

#include "dsp/LowLatencyFIRResampler.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Each benchmark reads direction, factor, channel count and a variant from its arguments, builds a
// converter and its buffers, and times nothing but repeated conversion of one block. The results
// go through report, which puts them on a common scale per base-rate frame and channel. Our
// converters are compared with a plain scalar cascade that uses the same coefficients, and with
// two resampling libraries. For the libraries, a second mono converter is fed an impulse after the
// timed loop to find the delay. Block sizes are derived from this constant: the low-rate side has
// 256 frames and the high-rate side 256 times the factor.
constexpr std::size_t kBaseFrames = 256;

// Turns the run-time direction into one of two types whose channel count and factor are fixed at
// compile time. Rate and block size describe the input side: with F = 4, up is built for 48,000 Hz
// and 256 frames, down for 192,000 Hz and 1,024 frames.
template <int C, int F>
std::unique_ptr<dsp::Resampler> makeFixed(bool up, std::uint32_t kernel)
{
    if (up)
        return std::make_unique<dsp::LowLatencyFIRUpsamplingResampler<C, F>>(48000, kBaseFrames, kernel);
    return std::make_unique<dsp::LowLatencyFIRDownsamplingResampler<C, F>>(48000 * F, kBaseFrames * F, kernel);
}

template <int C>
std::unique_ptr<dsp::Resampler> makeForChannels(bool up, int factor, std::uint32_t kernel)
{
    switch (factor) {
    case 2: return makeFixed<C, 2>(up, kernel);
    case 4: return makeFixed<C, 4>(up, kernel);
    default: return makeFixed<C, 8>(up, kernel);
    }
}

// Together with makeForChannels this maps run-time values to template instances. Channel counts
// other than 1 and 2 get the 8-channel converter, and factors other than 2 and 4 get 8, while
// Buffers is sized from the raw values. The argument lists must therefore keep to 1, 2, 8 channels
// and factors 2, 4, 8.
std::unique_ptr<dsp::Resampler> makeOurs(bool up, int channels, int factor, std::uint32_t kernel)
{
    switch (channels) {
    case 1: return makeForChannels<1>(up, factor, kernel);
    case 2: return makeForChannels<2>(up, factor, kernel);
    default: return makeForChannels<8>(up, factor, kernel);
    }
}

// Interleaved input and output for one block. Stereo up by 4 gives 256 * 2 = 512 input floats and
// 2,048 + 64 output floats. The extra 64 are floats, not frames, so they leave room for 64 more
// mono frames but only 8 more at eight channels.
struct Buffers {
    Buffers(bool up, int channels, int factor)
        : input(kBaseFrames * channels * (up ? 1 : factor)), output(kBaseFrames * channels * (up ? factor : 1) + 64)
    {
        // The fixed seed gives every converter the same samples for a given direction, factor and
        // channel count.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (float& v : input)
            v = dist(rng);
    }
    std::vector<float> input;
    std::vector<float> output;
};

void report(benchmark::State& state, int channels, double latency)
{
    // The rate flag multiplies the value by the iterations and divides by the elapsed seconds; the
    // invert flag then flips it into time per unit. The 1e-9 makes the unit nanoseconds: a stereo
    // block of 512 channel samples that takes 1,024 ns shows as 2.
    state.counters["ns_frame_ch"] = benchmark::Counter(double(kBaseFrames * channels) * 1e-9,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    state.counters["latency"] = latency;
}

// Arguments: up (1) or down (0), factor, channels, kernel (0 S, 1 M, 2 L).
void BM_Ours(benchmark::State& state)
{
    const bool up = state.range(0) != 0;
    const int factor = int(state.range(1)), channels = int(state.range(2));
    auto r = makeOurs(up, channels, factor, std::uint32_t(state.range(3)));
    Buffers b(up, channels, factor);
    // process counts input frames, so a downward run passes factor times as many and still yields
    // 256 base-rate frames.
    const std::size_t frames = up ? kBaseFrames : kBaseFrames * factor;
    for (auto _ : state) {
        r->process(b.input.data(), b.output.data(), frames);
        // Lets the output pointer escape and, with the clobber, makes the compiler treat the
        // buffer as read, so the conversion cannot be dropped as dead work.
        benchmark::DoNotOptimize(b.output.data());
        benchmark::ClobberMemory();
    }
    // The reported latency is taken as input-rate samples. Going up that is already the base rate;
    // going down it is divided by the factor, so 40 samples at factor 4 become 10.
    report(state, channels, up ? double(r->getLatency()) : double(r->getLatency()) / factor);
}

// The same cascade computed plainly: per channel, per stage, every tap of both
// phases multiplied and summed one at a time over a circular history.
class ScalarCascade {
public:
    // Picks the coefficient table and tap count for each stage; kernel values other than 0 and 1
    // select the L set. The tap counts are written out by hand, so they must match the lengths of
    // the tables, and they must be even because each stage splits its taps into two equal phases.
    ScalarCascade(bool up, int channels, int factor, std::uint32_t kernel) : up_(up), channels_(channels)
    {
        const float* h[3];
        int taps[3];
        if (kernel == 0) {
            h[0] = dsp::kSKernelCoefficients.stage1.coefficients; taps[0] = 48;
            h[1] = dsp::kSKernelCoefficients.stage2.coefficients; taps[1] = 32;
            h[2] = dsp::kSKernelCoefficients.stage3.coefficients; taps[2] = 16;
        } else if (kernel == 1) {
            h[0] = dsp::kMKernelCoefficients.stage1.coefficients; taps[0] = 64;
            h[1] = dsp::kMKernelCoefficients.stage2.coefficients; taps[1] = 48;
            h[2] = dsp::kMKernelCoefficients.stage3.coefficients; taps[2] = 32;
        } else {
            h[0] = dsp::kLKernelCoefficients.stage1.coefficients; taps[0] = 128;
            h[1] = dsp::kLKernelCoefficients.stage2.coefficients; taps[1] = 64;
            h[2] = dsp::kLKernelCoefficients.stage3.coefficients; taps[2] = 48;
        }
        // Each stage changes the rate by 2, so factors 2, 4 and 8 need 1, 2 and 3 stages. A
        // smaller factor uses the leading stages only.
        const int count = factor == 2 ? 1 : factor == 4 ? 2 : 3;
        for (int s = 0; s < count; ++s)
            stages_.push_back(Stage{h[s], taps[s] / 2, std::vector<float>(std::size_t(taps[s] / 2 * channels * 2)),
                                    std::vector<float>(std::size_t(channels)), 0});
        // Scratch space for the results between stages, enough for 256 base-rate frames at eight
        // times the rate. A caller that passes longer blocks must enlarge both.
        a_.resize(kBaseFrames * channels * 8);
        b_.resize(kBaseFrames * channels * 8);
    }

    // Runs the stages in a chain, each one's output and frame count feeding the next. Up by 8 goes
    // 256, 512, 1,024, 2,048 frames. Histories carry over between calls, so consecutive blocks
    // form one continuous signal.
    void process(const float* in, float* out, std::size_t frames)
    {
        const std::size_t n = stages_.size();
        const float* source = in;
        std::size_t count = frames;
        for (std::size_t i = 0; i < n; ++i) {
            // Up runs stage 1 first, down runs it last.
            Stage& s = stages_[up_ ? i : n - 1 - i];
            // Alternating between the two scratch buffers keeps a stage from writing over the
            // samples it is still reading. With three stages the targets are a_, b_ and then out.
            float* target = i + 1 == n ? out : (i % 2 ? b_.data() : a_.data());
            count = up_ ? interpolate(s, source, target, count) : decimate(s, source, target, count);
            source = target;
        }
    }

private:
    // Filter state for one doubling or halving. The coefficients are borrowed, not owned.
    // Interpolation uses only the first half of hist as a single ring; decimation uses the two
    // halves as separate rings for even and odd input frames, and it alone needs carry. pos is the
    // slot of the newest frame.
    struct Stage {
        const float* h;
        int half;                // taps per phase
        std::vector<float> hist; // two phases × half × channels
        std::vector<float> carry;
        int pos;
    };

    // Sums every second tap, starting at parity, against one channel's ring. k = 0 meets the
    // newest frame and larger k older ones, because pos moves downwards as frames arrive. With
    // half = 24 and pos = 22, k = 3 reads slot 25 % 24 = 1.
    float phase(const Stage& s, const float* hist, int parity, int c) const
    {
        float sum = 0;
        for (int k = 0; k < s.half; ++k)
            sum += s.h[2 * k + parity] * hist[((s.pos + k) % s.half) * channels_ + c];
        return sum;
    }

    std::size_t interpolate(Stage& s, const float* in, float* out, std::size_t frames)
    {
        float* hist = s.hist.data();
        for (std::size_t i = 0; i < frames; ++i) {
            // Steps back one slot, onto the oldest frame, which is overwritten next. Adding half
            // first keeps the remainder from going negative: 0 wraps to half - 1.
            s.pos = (s.pos + s.half - 1) % s.half;
            // Each output sample sums only one phase, half of the taps, and the doubling makes up
            // for the lost level.
            for (int c = 0; c < channels_; ++c)
                hist[s.pos * channels_ + c] = 2 * in[i * channels_ + c];
            for (int c = 0; c < channels_; ++c) {
                out[(2 * i) * channels_ + c] = phase(s, hist, 0, c);
                out[(2 * i + 1) * channels_ + c] = phase(s, hist, 1, c);
            }
        }
        return 2 * frames;
    }

    // Turns each pair of input frames into one output frame. The count is halved as an integer, so
    // a trailing odd frame would be left out; blocks here are always even.
    std::size_t decimate(Stage& s, const float* in, float* out, std::size_t frames)
    {
        float* even = s.hist.data();
        float* odd = even + s.half * channels_;
        for (std::size_t k = 0; k < frames / 2; ++k) {
            s.pos = (s.pos + s.half - 1) % s.half;
            for (int c = 0; c < channels_; ++c) {
                even[s.pos * channels_ + c] = in[(2 * k) * channels_ + c];
                odd[s.pos * channels_ + c] = in[(2 * k + 1) * channels_ + c];
            }
            for (int c = 0; c < channels_; ++c) {
                // Output k needs odd taps on odd frames up to 2k - 1, which belong to the previous
                // pair. The odd sum is therefore kept in carry and added one output later, even
                // across calls. Adding it at once would pair tap 1 with frame 2k + 1, which is
                // still ahead of this output.
                out[k * channels_ + c] = s.carry[c] + phase(s, even, 0, c);
                s.carry[c] = phase(s, odd, 1, c);
            }
        }
        return frames / 2;
    }

    bool up_;
    int channels_;
    std::vector<Stage> stages_;
    std::vector<float> a_, b_;
};

void BM_ScalarReference(benchmark::State& state)
{
    const bool up = state.range(0) != 0;
    const int factor = int(state.range(1)), channels = int(state.range(2));
    ScalarCascade r(up, channels, factor, std::uint32_t(state.range(3)));
    Buffers b(up, channels, factor);
    const std::size_t frames = up ? kBaseFrames : kBaseFrames * factor;
    for (auto _ : state) {
        r.process(b.input.data(), b.output.data(), frames);
        benchmark::DoNotOptimize(b.output.data());
        benchmark::ClobberMemory();
    }
    // The latency counter is simply set to 0 here; no delay is measured for the scalar cascade.
    report(state, channels, 0);
}

// Feeds a mono impulse (at input frame 0) and silence block by block through
// `run` (which answers {input frames used, output frames written}) and gives
// the delay of the largest output sample behind the impulse in base-rate
// samples: its position in the output plus the frames the converter still
// holds back (converters that trim their start report their delay that way).
template <class Run>
double impulsePeak(Run run, bool up, int factor)
{
    const std::size_t block = up ? kBaseFrames : kBaseFrames * factor;
    // Sixteen blocks of mono input, with room for 2,112 output frames per call, which covers a
    // full block at factor 8 (2,048).
    std::vector<float> in(block * 16, 0.0f), out(kBaseFrames * 8 + 64), all;
    in[0] = 1.0f;
    std::size_t at = 0;
    // The call limit ends the loop even if the converter stops accepting input.
    for (std::size_t calls = 0; at < in.size() && calls < 1000; ++calls) {
        // Advances by what was really consumed, so frames the converter left over are offered
        // again on the next call.
        const auto [used, written] = run(in.data() + at, std::min(block, in.size() - at), out.data(), out.size());
        all.insert(all.end(), out.begin(), out.begin() + long(written));
        at += used;
    }
    std::size_t peak = 0;
    // The strict comparison keeps the first of several equally large samples.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (std::abs(all[i]) > std::abs(all[peak]))
            peak = i;
    // Input taken minus output given, both in base-rate frames. Going up by 2 with 4,096 frames in
    // and 8,100 out, 4,096 - 4,050 = 46 are held; a peak at output 10 then gives 5 + 46 = 51.
    const double held = up ? double(at) - double(all.size()) / factor : double(at) / factor - double(all.size());
    return (up ? double(peak) / factor : double(peak)) + held;
}

// Arguments: up, factor, channels, recipe (0 LQ linear, 1 LQ minimum, 2 MQ linear, 3 MQ minimum).
void BM_Soxr(benchmark::State& state)
{
    const bool up = state.range(0) != 0;
    const int factor = int(state.range(1)), channels = int(state.range(2));
    const int recipe = int(state.range(3));
    const double inRate = up ? 48000.0 : 48000.0 * factor, outRate = up ? 48000.0 * factor : 48000.0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality =
        soxr_quality_spec(recipe < 2 ? SOXR_LQ : SOXR_MQ, recipe % 2 ? SOXR_MINIMUM_PHASE : SOXR_LINEAR_PHASE);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(inRate, outRate, unsigned(channels), &error, &io, &quality, nullptr);
    // The error is a message string, null on success, so it can be thrown as it stands.
    if (error)
        throw std::runtime_error(error);
    Buffers b(up, channels, factor);
    const std::size_t frames = up ? kBaseFrames : kBaseFrames * factor;
    // The library counts frames per channel, so the buffer's float count is divided by the channel
    // count.
    const std::size_t outCapacity = b.output.size() / std::size_t(channels);
    for (auto _ : state) {
        std::size_t used = 0, written = 0;
        soxr_process(soxr, b.input.data(), frames, &used, b.output.data(), outCapacity, &written);
        benchmark::DoNotOptimize(b.output.data());
        benchmark::ClobberMemory();
    }
    soxr_delete(soxr);
    // A fresh mono converter starts with empty history, so the random block from the timed loop
    // cannot hide the impulse.
    soxr_t probe = soxr_create(inRate, outRate, 1, &error, &io, &quality, nullptr);
    const double peak = impulsePeak([&](const float* in, std::size_t n, float* out, std::size_t capacity) {
        std::size_t used = 0, written = 0;
        soxr_process(probe, in, n, &used, out, capacity, &written);
        return std::pair{used, written};
    }, up, factor);
    soxr_delete(probe);
    report(state, channels, peak);
}

void BM_SamplerateSincFastest(benchmark::State& state)
{
    const bool up = state.range(0) != 0;
    const int factor = int(state.range(1)), channels = int(state.range(2));
    int error = 0;
    SRC_STATE* src = src_new(SRC_SINC_FASTEST, channels, &error);
    if (!src)
        throw std::runtime_error(src_strerror(error));
    Buffers b(up, channels, factor);
    const std::size_t frames = up ? kBaseFrames : kBaseFrames * factor;
    // Zero initialisation leaves end_of_input at 0, which tells the library that more input will
    // follow, so it does not flush its tail.
    SRC_DATA data{};
    // The ratio is output rate over input rate, hence 1 / factor going down.
    data.src_ratio = up ? double(factor) : 1.0 / factor;
    for (auto _ : state) {
        data.data_in = b.input.data();
        data.data_out = b.output.data();
        data.input_frames = long(frames);
        data.output_frames = long(b.output.size() / std::size_t(channels));
        src_process(src, &data);
        benchmark::DoNotOptimize(b.output.data());
        benchmark::ClobberMemory();
    }
    src_delete(src);
    SRC_STATE* probe = src_new(SRC_SINC_FASTEST, 1, &error);
    const double peak = impulsePeak([&](const float* in, std::size_t n, float* out, std::size_t capacity) {
        // Here too end_of_input stays 0, so frames remain inside the converter; impulsePeak counts
        // them as held.
        SRC_DATA d{};
        d.data_in = in;
        d.data_out = out;
        d.input_frames = long(n);
        d.output_frames = long(capacity);
        d.src_ratio = up ? double(factor) : 1.0 / factor;
        src_process(probe, &d);
        return std::pair{std::size_t(d.input_frames_used), std::size_t(d.output_frames_gen)};
    }, up, factor);
    src_delete(probe);
    report(state, channels, peak);
}

// Gives 2 * 3 * 3 * 3 = 54 configurations. The order in Args must match the range indices that the
// benchmarks read.
void ourArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"up", "factor", "ch", "kernel"});
    for (int up : {1, 0})
        for (int factor : {2, 4, 8})
            for (int channels : {1, 2, 8})
                for (int kernel : {0, 1, 2})
                    b->Args({up, factor, channels, kernel});
}

// Same grid with a variable last axis: four recipes make 72 runs, one makes 18. The samplerate
// benchmark never reads that last argument, so it is registered with a single recipe.
void peerArguments(benchmark::internal::Benchmark* b, int recipes)
{
    b->ArgNames({"up", "factor", "ch", "recipe"});
    for (int up : {1, 0})
        for (int factor : {2, 4, 8})
            for (int channels : {1, 2, 8})
                for (int recipe = 0; recipe < recipes; ++recipe)
                    b->Args({up, factor, channels, recipe});
}

BENCHMARK(BM_Ours)->Apply(ourArguments);
BENCHMARK(BM_ScalarReference)->Apply(ourArguments);
// Apply accepts a function of the benchmark alone, so the lambda supplies the recipe count.
BENCHMARK(BM_Soxr)->Apply([](benchmark::internal::Benchmark* b) { peerArguments(b, 4); });
BENCHMARK(BM_SamplerateSincFastest)->Apply([](benchmark::internal::Benchmark* b) { peerArguments(b, 1); });

}  // namespace

BENCHMARK_MAIN();
