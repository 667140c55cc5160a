// The FFT band filter bank: complementary bands, a constant input, ring wrap-around and refused set-ups.

#include "engine/dsp/FftFilterBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace engine::test {
namespace {

constexpr std::uint32_t kRing = 4096;

// Joins a filter bank to one zeroed ring per band. ringPointers points into the storage of rings,
// so the rings must not be resized once the constructor has filled the pointers.
struct Bank {
    FftFilterBank bank;
    std::vector<std::vector<float>> rings;
    std::vector<float*> ringPointers;

    Bank(std::uint32_t size, std::uint32_t kernel, std::vector<float> edges, float reference) {
        // The transform has to be in place before init, which throws without one. n edges separate
        // n + 1 bands, hence the band count and the number of rings.
        bank.transform = dsp::RealFftPtr(new dsp::RealFft(std::int32_t(size)));
        bank.init(std::uint32_t(edges.size() + 1), 2, kernel, 5, edges.data(), reference);
        rings.assign(edges.size() + 1, std::vector<float>(kRing, 0.0f));
        for (auto& ring : rings)
            ringPointers.push_back(ring.data());
    }

    // Runs the overlapping frames over `signal` (the first N - 1 samples a zero history); returns the samples
    // written to each ring, in order.
    std::uint32_t run(const std::vector<float>& signal, std::uint32_t writePosition = 0) {
        // Each frame repeats the last N - 1 samples of the one before and adds hop new ones, so
        // every output sample has its full kernel history. A 256-point transform with a 65-tap
        // kernel gives history 64 and hop 192.
        const std::uint32_t size = bank.transformSize(), history = bank.kernelLength - 1, hop = size - history;
        std::vector<float> padded(history, 0.0f);
        padded.insert(padded.end(), signal.begin(), signal.end());
        alignas(32) static float frame[8192];
        std::uint32_t written = 0;
        // Only full frames run, so a tail shorter than hop is dropped; the tests use signal
        // lengths that are multiples of hop. 1152 samples padded to 1216 give starts 0 to 960, six
        // frames in all.
        for (std::size_t start = 0; start + size <= padded.size(); start += hop) {
            std::copy(padded.begin() + start, padded.begin() + start + size, frame);
            bank.process(frame, ringPointers.data(), writePosition + written, kRing);
            written += hop;
        }
        return written;
    }
};

TEST(FftFilterBankTest, TwoBandsAddUpToTheInputDelayedByHalfTheKernel) {
    Bank b(256, 65, {0.3f}, 1.0f);
    EXPECT_EQ(b.bank.ownerValue1, 2u);
    EXPECT_EQ(b.bank.ownerValue2, 5u);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> signal(192 * 6);
    for (float& s : signal)
        s = uniform(random);
    const std::uint32_t written = b.run(signal);
    ASSERT_EQ(written, 192u * 6 - 0u);
    double lowEnergy = 0, highEnergy = 0;
    // Half the kernel is (65 - 1) / 2 = 32 samples, so the comparison with signal[t - 32] starts
    // there.
    for (std::uint32_t t = 32; t < written; ++t) {
        EXPECT_NEAR(b.rings[0][t] + b.rings[1][t], signal[t - 32], 2e-5f) << t;
        lowEnergy += b.rings[0][t] * b.rings[0][t];
        highEnergy += b.rings[1][t] * b.rings[1][t];
    }
    // White noise split at 0.3 of Nyquist: about 30% of the energy below.
    EXPECT_NEAR(lowEnergy / (lowEnergy + highEnergy), 0.3, 0.05);
}

TEST(FftFilterBankTest, ConstantInputStaysInTheLowestBand) {
    Bank b(512, 129, {0.1f, 0.3f, 0.6f}, 1.0f);
    std::vector<float> signal(384 * 3, 0.75f);
    const std::uint32_t written = b.run(signal);
    // From sample 128, kernel length minus one, the 129 taps cover only the constant; earlier
    // outputs still include the zero history and show the step's transient.
    for (std::uint32_t t = 128; t < written; ++t) {
        EXPECT_NEAR(b.rings[0][t], 0.75f, 2e-3f) << t;
        for (int band = 1; band < 4; ++band)
            EXPECT_NEAR(b.rings[band][t], 0.0f, 2e-3f) << "band " << band << " at " << t;
    }
}

TEST(FftFilterBankTest, WritesWrapAtTheRingEnd) {
    Bank b(64, 17, {0.5f}, 1.0f);
    std::vector<float> signal(48, 0.0f);
    signal[0] = 1.0f;
    // One hop of 64 - 16 = 48 samples starts at 4086: ten fill positions 4086 to 4095 and the
    // other 38 go to 0 to 37.
    const std::uint32_t written = b.run(signal, kRing - 10);
    ASSERT_EQ(written, 48u);
    // The impulse comes out of the bands 8 samples later: ring position kRing - 2 in both summed.
    EXPECT_NEAR(b.rings[0][kRing - 2] + b.rings[1][kRing - 2], 1.0f, 1e-5f);
    // Position 37 holds sample 47, beyond the 17-tap response to the impulse. Its value is
    // therefore only rounding residue, near zero in the sum, yet different from the 0 the ring was
    // filled with.
    EXPECT_NEAR(b.rings[0][37] + b.rings[1][37], 0.0f, 1e-5f);
    EXPECT_NE(b.rings[0][37], 0.0f); // written after the wrap
    EXPECT_EQ(b.rings[0][38], 0.0f); // beyond the 48 samples
}

// Refused in turn: no transform, a single band, and a 65-tap kernel on a 64-point transform, where
// the hop would be 64 - 64 = 0 and no frame could yield new samples.
TEST(FftFilterBankTest, RefusesSetUpsItCannotRun) {
    const float edges[2] = {0.2f, 0.4f};
    FftFilterBank none;
    EXPECT_THROW(none.init(2, 0, 17, 0, edges, 1.0f), std::invalid_argument);
    FftFilterBank oneBand;
    oneBand.transform = dsp::RealFftPtr(new dsp::RealFft(64));
    EXPECT_THROW(oneBand.init(1, 0, 17, 0, edges, 1.0f), std::invalid_argument);
    EXPECT_THROW(oneBand.init(2, 0, 65, 0, edges, 1.0f), std::invalid_argument);
}

} // namespace
} // namespace engine::test
