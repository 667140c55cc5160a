#pragma once
// engine::designBiquad — second-order filter designs shared by the biquad coefficient processor and the DSP
// atoms. Each design takes ω in radians per sample and Q (the peaking and shelf designs also a linear gain) and
// returns the coefficients divided by a0 for
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
// Low-pass, high-pass and peaking use α = sin ω / 2Q; the others α = ω / 2Q (evaluated as
// ω sin ω / (2Q sin ω), and as ω / 2Q where sin ω is 0, so that a 0 Hz input gives finite coefficients).
// Pure functions: any thread, real-time safe.

namespace engine {

struct BiquadCoefficients {
    double a1, a2, b0, b1, b2;

    friend bool operator==(const BiquadCoefficients&, const BiquadCoefficients&) = default;
};

namespace designBiquad {

// a1 = a2 = 0, b0 = 1, b1 = b2 = 0: the signal unchanged.
constexpr BiquadCoefficients identity() noexcept { return {0.0, 0.0, 1.0, 0.0, 0.0}; }

// The identity above the Nyquist frequency (ω > π).
BiquadCoefficients lowpass(double omega, double q) noexcept;
// All five 0 (silence) above the Nyquist frequency.
BiquadCoefficients highpass(double omega, double q) noexcept;
// 0 dB peak; ω limited to π.
BiquadCoefficients bandpass(double omega, double q) noexcept;
// The identity for ω < 0 or ω > π.
BiquadCoefficients allpass(double omega, double q) noexcept;
// ω not limited.
BiquadCoefficients notch(double omega, double q) noexcept;
// ω limited to π; A = √gain.
BiquadCoefficients peaking(double omega, double q, double gain) noexcept;
BiquadCoefficients lowShelf(double omega, double q, double gain) noexcept;
BiquadCoefficients highShelf(double omega, double q, double gain) noexcept;

} // namespace designBiquad
} // namespace engine
