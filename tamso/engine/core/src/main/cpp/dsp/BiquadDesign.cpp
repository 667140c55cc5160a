/*
 * Turns an angular frequency in radians per sample, a Q and, for three shapes, a linear gain into
 * second-order filter coefficients. Each function builds the six raw coefficients and passes them
 * to one helper that divides by a0. Nothing is stored between calls. The shapes differ in how they
 * treat a frequency above pi, the Nyquist limit.
 */
#include "engine/dsp/BiquadDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::designBiquad {

namespace {

constexpr double kPi = std::numbers::pi;

// α = ω / 2Q in the form ω sin ω / (2Q sin ω); at sin ω = 0 (a 0 Hz input) that form is 0/0 and a NaN would
// stay in the filter's state for good, so there it is ω / 2Q.
double alphaOfOmega(double omega, double q) noexcept {
    const double s = std::sin(omega);
    return s == 0.0 ? omega / (2.0 * q) : omega * s / (2.0 * q * s);
}

// Returns a1, a2, b0, b1, b2 in that order, feedback first. A low-pass at pi/2 with Q 0.5 has a0 =
// 2 and yields about 0, 0, 0.25, 0.5, 0.25.
BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2) noexcept {
    return {a1 / a0, a2 / a0, b0 / a0, b1 / a0, b2 / a0};
}

} // namespace

// A cut-off above Nyquist removes nothing, so the signal passes unchanged.
BiquadCoefficients lowpass(double omega, double q) noexcept {
    if (omega > kPi)
        return identity();
    const double c = std::cos(omega), alpha = std::sin(omega) / (2.0 * q);
    return normalised((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// Above Nyquist nothing is left to pass, so all coefficients are zero and the output is silent.
BiquadCoefficients highpass(double omega, double q) noexcept {
    if (omega > kPi)
        return {0.0, 0.0, 0.0, 0.0, 0.0};
    const double c = std::cos(omega), alpha = std::sin(omega) / (2.0 * q);
    return normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// With alpha as the outer numerator terms, the gain at the centre is 1 whatever the Q.
BiquadCoefficients bandpass(double omega, double q) noexcept {
    omega = std::min(omega, kPi);
    const double c = std::cos(omega), alpha = alphaOfOmega(omega, q);
    return normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// The numerator is the denominator reversed, which keeps the magnitude at 1 and changes only the
// phase.
BiquadCoefficients allpass(double omega, double q) noexcept {
    if (omega < 0.0 || omega > kPi)
        return identity();
    const double c = std::cos(omega), alpha = alphaOfOmega(omega, q);
    return normalised(1.0 - alpha, -2.0 * c, 1.0 + alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoefficients notch(double omega, double q) noexcept {
    const double c = std::cos(omega), alpha = alphaOfOmega(omega, q);
    return normalised(1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// The gain at the centre is a times a, hence the square root: gain 4 gives a = 2. The gain must be
// above zero, since alpha is divided by a.
BiquadCoefficients peaking(double omega, double q, double gain) noexcept {
    omega = std::min(omega, kPi);
    const double c = std::cos(omega), alpha = std::sin(omega) / (2.0 * q), a = std::sqrt(gain);
    return normalised(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

// The response is gain at 0 Hz and 1 at Nyquist; highShelf swaps the two ends.
BiquadCoefficients lowShelf(double omega, double q, double gain) noexcept {
    omega = std::min(omega, kPi);
    const double c = std::cos(omega), a = std::sqrt(gain), beta = 2.0 * std::sqrt(a) * alphaOfOmega(omega, q);
    return normalised(a * ((a + 1) - (a - 1) * c + beta), 2.0 * a * ((a - 1) - (a + 1) * c),
                      a * ((a + 1) - (a - 1) * c - beta), (a + 1) + (a - 1) * c + beta,
                      -2.0 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - beta);
}

BiquadCoefficients highShelf(double omega, double q, double gain) noexcept {
    omega = std::min(omega, kPi);
    const double c = std::cos(omega), a = std::sqrt(gain), beta = 2.0 * std::sqrt(a) * alphaOfOmega(omega, q);
    return normalised(a * ((a + 1) + (a - 1) * c + beta), -2.0 * a * ((a - 1) + (a + 1) * c),
                      a * ((a + 1) + (a - 1) * c - beta), (a + 1) - (a - 1) * c + beta,
                      2.0 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - beta);
}

} // namespace engine::designBiquad
