/*
 * Checks a real FFT holder and a state object built on it: which sizes are accepted, when heap
 * scratch is taken, buffer alignment, scaling and the order of the spectrum. The transform tests
 * feed signals whose spectra are known in closed form, so the expected bins are plain numbers.
 * Sizes that are not supported must give an empty object, not an error.
 */
#include "dsp/RealFft.h"

#include "dsp/RealFftState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

namespace dsp {
namespace {

bool aligned64(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
}

TEST(RealFftTest, HolderTakesHeapScratchOnlyAboveStackLimit)
{
    struct Case {
        int32_t size;
        int32_t expectedSize;
        bool scratch;
    };
    // Sizes 16, 0 and -64 must leave an empty holder without a setup. 4096 sits exactly on the
    // stack limit and still takes no heap scratch; 8192 is above it.
    const Case cases[] = {
        {16, 0, false}, {0, 0, false}, {-64, 0, false}, {32, 32, false}, {4096, 4096, false}, {8192, 8192, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        RealFftPtr fft(new RealFft(c.size));
        EXPECT_EQ(fft->size(), c.expectedSize);
        EXPECT_EQ(fft->empty(), c.expectedSize == 0);
        EXPECT_EQ(fft->setup() != nullptr, c.expectedSize != 0);
        EXPECT_EQ(fft->scratch() != nullptr, c.scratch);
        EXPECT_EQ(fft->stackScratchLimit(), 4096);
        if (fft->setup()) {
            EXPECT_EQ(fft->setup()->size, c.size);
            EXPECT_EQ(fft->setup()->kind, FftKind::Real);
        }
        if (fft->scratch()) {
            EXPECT_TRUE(aligned64(fft->scratch()));
        }
    }
    // Passes by returning: deleting a null pointer must do nothing.
    deleteFft(nullptr);
}

TEST(RealFftTest, HolderTransformsWithItsScratch)
{
    // A sine at bin 5 shows up as −N/2·i in bin 5 and nowhere else, and comes
    // back scaled by N.
    for (int32_t n : {256, 8192}) {
        SCOPED_TRACE(n);
        RealFftPtr fft(new RealFft(n));
        AlignedBuffer<float> x(n), spectrum(n), back(n);
        for (int i = 0; i < n; ++i) {
            x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 5 * i / n));
        }
        fft->transform(x.data(), spectrum.data(), FftDirection::Forward, true);
        for (int i = 0; i < n; ++i) {
            // The ordered spectrum interleaves real and imaginary parts, so the imaginary part of
            // bin 5 is at 2 * 5 + 1 = 11. For n = 256 it is -128.
            const float expected = (i == 11) ? -n / 2.0f : 0.0f;
            ASSERT_NEAR(spectrum[i], expected, 2e-3f * std::log2(n)) << i;
        }
        fft->transform(spectrum.data(), back.data(), FftDirection::Backward, true);
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(back[i], n * x[i], 1e-3f * n) << i;
        }
    }
}

TEST(RealFftStateTest, BuildsZeroedFrameAndSpectrumOfItsOrder)
{
    RealFftState state(10);
    EXPECT_EQ(state.size(), 1024);
    EXPECT_EQ(state.frame().size(), 1024u);
    EXPECT_EQ(state.spectrum().size(), 512u);
    EXPECT_TRUE(aligned64(state.frame().data()));
    EXPECT_TRUE(aligned64(state.spectrum().data()));
    for (float v : state.frame()) {
        ASSERT_EQ(v, 0.0f);
    }
    for (std::complex<float> v : state.spectrum()) {
        ASSERT_EQ(v, std::complex<float>(0.0f, 0.0f));
    }

    // Element 0 holds (DC, Nyquist), element k bin k.
    for (int i = 0; i < 1024; ++i) {
        // The mean of 1 gives DC = 1024, the alternating ±0.5 gives Nyquist = 0.5 * 1024 = 512,
        // and the cosine gives 1024 / 2 = 512 in bin 3.
        state.frame()[i] = 1.0f + ((i % 2) ? -0.5f : 0.5f) + static_cast<float>(std::cos(2 * std::numbers::pi * 3 * i / 1024));
    }
    state.transformFrame();
    EXPECT_NEAR(state.spectrum()[0].real(), 1024.0f, 1e-2f);
    EXPECT_NEAR(state.spectrum()[0].imag(), 512.0f, 1e-2f);
    EXPECT_NEAR(state.spectrum()[3].real(), 512.0f, 1e-2f);
    EXPECT_NEAR(std::abs(state.spectrum()[4]), 0.0f, 1e-2f);
}

TEST(RealFftStateTest, SmallOrdersGiveEmptyState)
{
    // Order 4 means 16 points, a size the holder also refuses, and the 2^31 points of order 31 do
    // not fit int32_t.
    for (int32_t order : {4, 0, -3, 31}) {
        SCOPED_TRACE(order);
        RealFftPtr owned(new RealFftState(order));
        auto& state = static_cast<RealFftState&>(*owned);
        EXPECT_TRUE(state.empty());
        EXPECT_EQ(state.size(), 0);
        EXPECT_TRUE(state.frame().empty());
        EXPECT_TRUE(state.spectrum().empty());
        EXPECT_EQ(state.scratch(), nullptr);
    }
}

}  // namespace
}  // namespace dsp
