// The biquad designs against their defining properties (to 1e-9), their limits, and 0 Hz.

#include "engine/dsp/BiquadDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace engine::test {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// Evaluates the transfer function on the unit circle, with omega in radians per sample. The
// leading denominator coefficient is taken as 1, and a1 and a2 are added, so a design using the
// opposite sign for them would fail here. At omega 0, z1 is 1 and the result is (b0 + b1 + b2) /
// (1 + a1 + a2); at pi, z1 is -1.
Complex response(const BiquadCoefficients& c, double omega) {
    const Complex z1 = std::polar(1.0, -omega), z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

TEST(BiquadDesignTest, DesignsMeetTheirDefiningGains) {
    for (double omega : {0.05, 0.4, 1.3, 2.9}) {
        for (double q : {0.5, 0.7071, 4.0}) {
            SCOPED_TRACE(testing::Message() << "omega " << omega << " Q " << q);
            EXPECT_NEAR(std::abs(response(designBiquad::lowpass(omega, q), 0.0)), 1.0, 1e-9);
            EXPECT_NEAR(std::abs(response(designBiquad::lowpass(omega, q), kPi)), 0.0, 1e-9);
            // The gain at the cutoff equals Q itself: 0.5 halves the signal and 4 raises it
            // fourfold. The tolerance scales with Q to stay relative.
            EXPECT_NEAR(std::abs(response(designBiquad::lowpass(omega, q), omega)), q, 1e-9 * q);
            EXPECT_NEAR(std::abs(response(designBiquad::highpass(omega, q), kPi)), 1.0, 1e-9);
            EXPECT_NEAR(std::abs(response(designBiquad::highpass(omega, q), 0.0)), 0.0, 1e-9);
            EXPECT_NEAR(std::abs(response(designBiquad::highpass(omega, q), omega)), q, 1e-9 * q);
            EXPECT_NEAR(std::abs(response(designBiquad::bandpass(omega, q), omega)), 1.0, 1e-9);
            EXPECT_NEAR(std::abs(response(designBiquad::notch(omega, q), omega)), 0.0, 1e-9);
            EXPECT_NEAR(std::abs(response(designBiquad::notch(omega, q), 0.0)), 1.0, 1e-9);
            // An all-pass must have unit gain at any frequency, so it is probed at points apart
            // from omega, including both ends of the band.
            for (double probe : {0.0, 0.3, 1.0, 2.5, kPi})
                EXPECT_NEAR(std::abs(response(designBiquad::allpass(omega, q), probe)), 1.0, 1e-9);
            // Gains are linear factors, one cut and one boost. A peak reaches its gain at omega
            // and leaves 0 Hz alone; a shelf reaches it at its own end of the band and is 1 at the
            // other.
            for (double gain : {0.25, 4.0}) {
                EXPECT_NEAR(std::abs(response(designBiquad::peaking(omega, q, gain), omega)), gain, 1e-9 * gain);
                EXPECT_NEAR(std::abs(response(designBiquad::peaking(omega, q, gain), 0.0)), 1.0, 1e-9);
                EXPECT_NEAR(std::abs(response(designBiquad::lowShelf(omega, q, gain), 0.0)), gain, 1e-9 * gain);
                EXPECT_NEAR(std::abs(response(designBiquad::lowShelf(omega, q, gain), kPi)), 1.0, 1e-9);
                EXPECT_NEAR(std::abs(response(designBiquad::highShelf(omega, q, gain), kPi)), gain, 1e-9 * gain);
                EXPECT_NEAR(std::abs(response(designBiquad::highShelf(omega, q, gain), 0.0)), 1.0, 1e-9);
            }
        }
    }
}

// An omega above pi lies past Nyquist. A low-pass there lets everything through and a high-pass
// nothing, while band-pass and peaking clamp omega, so 3.5 and 5.0 give exactly the coefficients
// of pi. The all-pass becomes the identity below zero as well.
TEST(BiquadDesignTest, LimitsAboveNyquist) {
    EXPECT_EQ(designBiquad::lowpass(3.5, 0.7), designBiquad::identity());
    EXPECT_EQ(designBiquad::highpass(3.5, 0.7), (BiquadCoefficients{0, 0, 0, 0, 0}));
    EXPECT_EQ(designBiquad::allpass(3.5, 0.7), designBiquad::identity());
    EXPECT_EQ(designBiquad::allpass(-0.1, 0.7), designBiquad::identity());
    EXPECT_EQ(designBiquad::bandpass(3.5, 0.7), designBiquad::bandpass(kPi, 0.7));
    EXPECT_EQ(designBiquad::peaking(5.0, 0.7, 2.0), designBiquad::peaking(kPi, 0.7, 2.0));
}

// ω sin ω / (2Q sin ω) is 0/0 at 0 Hz; a NaN would stay in a filter's state for good.
TEST(BiquadDesignTest, ZeroHertzGivesFiniteCoefficients) {
    const BiquadCoefficients designs[] = {
        designBiquad::lowpass(0, 0.7),          designBiquad::highpass(0, 0.7),
        designBiquad::bandpass(0, 0.7),         designBiquad::allpass(0, 0.7),
        designBiquad::notch(0, 0.7),            designBiquad::peaking(0, 0.7, 2.0),
        designBiquad::lowShelf(0, 0.7, 2.0),    designBiquad::highShelf(0, 0.7, 2.0),
    };
    // isfinite rejects infinities as well as NaN; an infinite coefficient would turn into NaN once
    // multiplied by a zero sample.
    for (const BiquadCoefficients& c : designs)
        for (double v : {c.a1, c.a2, c.b0, c.b1, c.b2})
            EXPECT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace engine::test
