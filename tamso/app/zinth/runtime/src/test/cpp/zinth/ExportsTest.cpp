/*
 * Runs the exported transforms and window fills at each size through one table of function
 * pointers, built from the same macro list that declares them. The transforms are checked by a
 * round trip, by a signal with a known spectrum and by several threads working at once. The window
 * fills are checked against known samples, with marker values showing what was written and what
 * was left alone.
 */
#include "zinth/Exports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "dsp/AlignedMemory.h"

namespace {

using Transform = void (*)(const float*, float*);
using Fill = void (*)(float*, int32_t, uint32_t);

struct Size {
    int32_t n;
    Transform forward;
    Transform backward;
    Fill fill;
};

#define ZINTH_SIZE_ROW(N) {N, &zinth_fft_forward_##N, &zinth_fft_backward_##N, &zinth_window_fill_buffer_##N},
// A size added to the macro list joins the round-trip and fill-length tests without further edits.
const Size kSizes[] = {ZINTH_FOR_EACH_FFT_SIZE(ZINTH_SIZE_ROW)};
#undef ZINTH_SIZE_ROW

// The fixed seed makes each run use the same samples, so a failure can be repeated.
dsp::AlignedBuffer<float> noise(int32_t n, unsigned seed)
{
    dsp::AlignedBuffer<float> x(n);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& v : x) {
        v = uniform(random);
    }
    return x;
}

TEST(ExportsTest, ForwardThenBackwardGivesNTimesTheInput)
{
    for (const Size& size : kSizes) {
        dsp::AlignedBuffer<float> x = noise(size.n, 7);
        dsp::AlignedBuffer<float> spectrum(size.n);
        dsp::AlignedBuffer<float> y(size.n);
        size.forward(x.data(), spectrum.data());
        size.backward(spectrum.data(), y.data());
        for (int32_t i = 0; i < size.n; ++i) {
            // The transforms are unscaled, so y is n times x and the allowed error grows with n:
            // 0.0256 at 128 and about 1.64 at 8192.
            ASSERT_NEAR(y[i], size.n * x[i], 2e-4f * size.n) << size.n << " " << i;
        }
    }
}

TEST(ExportsTest, ForwardGivesTheOrderedSpectrum)
{
    // A cosine at bin 3 plus a constant: DC in float 0, Nyquist in float 1, bin 3 at floats 6 and 7.
    const int32_t n = 128;
    dsp::AlignedBuffer<float> x(n);
    for (int32_t i = 0; i < n; ++i) {
        // The cosine completes three cycles in 128 samples, so its energy falls in bin 3 without
        // leaking into neighbours.
        x[i] = 0.5f + static_cast<float>(std::cos(2.0 * M_PI * 3 * i / n));
    }
    dsp::AlignedBuffer<float> spectrum(n);
    zinth_fft_forward_128(x.data(), spectrum.data());
    EXPECT_NEAR(spectrum[0], 0.5f * n, 1e-3f);
    EXPECT_NEAR(spectrum[1], 0.0f, 1e-3f);
    // Bin k starts at float 2k. A unit cosine gives n / 2 = 64 in the real part and 0 in the
    // imaginary part, while the constant 0.5 sums to 64 in DC.
    EXPECT_NEAR(spectrum[6], n / 2.0f, 1e-3f);
    EXPECT_NEAR(spectrum[7], 0.0f, 1e-3f);
}

// Each thread gets a work area of its own for the largest size.
TEST(ExportsTest, ConcurrentLargeTransformsDoNotShareTheirWorkArea)
{
    const int32_t n = 8192;
    dsp::AlignedBuffer<float> x = noise(n, 11);
    dsp::AlignedBuffer<float> expected(n);
    // The reference is computed before any thread starts, so nothing else is running that could
    // disturb it.
    zinth_fft_forward_8192(x.data(), expected.data());
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. The buffers are captured by
        // reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            dsp::AlignedBuffer<float> spectrum(n);
            for (int round = 0; round < 50; ++round) {
                zinth_fft_forward_8192(x.data(), spectrum.data());
                for (int32_t i = 0; i < n; ++i) {
                    // The comparison is exact: the same code on the same input must give the same
                    // bits, so a single differing float points to interference. Each thread counts
                    // in its own element, so no lock is needed.
                    mismatches[t] += spectrum[i] != expected[i];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(ExportsTest, WindowFillCopiesTheTable)
{
    struct Row {
        const char* what;
        int32_t type;
        uint32_t set;
        int32_t index;
        float expected;
    };
    const float hanningAtZero = static_cast<float>(std::cos(-M_PI / 2) * std::cos(-M_PI / 2));
    // Set 256 has low 8 bits of 0 and so means the window itself. The centre is 1 in both sets and
    // cannot show this; the edge can, being about 3.7e-33 in the window and 6.1e-17 in its root.
    const Row rows[] = {
        {"rectangular", 0, 0, 0, 1.0f},
        {"rectangular", 0, 0, 1023, 1.0f},
        {"Hanning centre", 4, 0, 512, 1.0f},
        {"Hanning edge", 4, 0, 0, hanningAtZero},
        {"no window", 1, 0, 100, 0.0f},
        {"only the low 8 bits of the set count", 4, 256, 512, 1.0f},
        {"only the low 8 bits of the set count", 4, 256, 0, hanningAtZero},
        {"a set of no table", 0, 2, 5, 0.0f},
        {"a type of no table", 35, 0, 5, 0.0f},
        {"a negative type", -1, 0, 5, 0.0f},
    };
    std::vector<float> dst(1024);
    for (const Row& row : rows) {
        // The marker -7 is no value of the windows used here, so a last element still holding it
        // means the copy stopped short.
        std::fill(dst.begin(), dst.end(), -7.0f);
        zinth_window_fill_buffer_1024(dst.data(), row.type, row.set);
        EXPECT_EQ(dst[row.index], row.expected) << row.what;
        EXPECT_NE(dst[1023], -7.0f) << row.what;
    }
    for (const Size& size : kSizes) {
        // The extra float past the end must keep its marker, which catches a fill that writes more
        // than n floats.
        std::vector<float> window(size.n + 1, -7.0f);
        size.fill(window.data(), 0, 0);
        EXPECT_EQ(window[size.n - 1], 1.0f) << size.n;
        EXPECT_EQ(window[size.n], -7.0f) << size.n;
    }
}

} // namespace
