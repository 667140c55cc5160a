#pragma once

// Test support: the magnitude spectrum of a signal through a four-term
// Blackman-Harris window (KISS FFT, float), with the fundamental found by
// parabolic interpolation and the loudest peak that is no harmonic of it.

#include <cstddef>
#include <vector>

namespace tmo::common_atoms::test {

struct Spectrum {
    // `samples` (a power of two of them) at `rate`.
    Spectrum(const std::vector<float>& samples, double rate);

    double binHz() const noexcept { return rate / double(2 * (decibels.size() - 1)); }
    // The loudest peak within `span` Hz of `near`: its interpolated frequency and level (dB).
    double peakFrequency(double near, double span) const;
    double peakLevel(double near, double span) const;
    // The loudest local maximum below `limit` Hz farther than `guard` bins from
    // every multiple of `fundamental` (and from 0 Hz), in dB.
    double loudestNonHarmonic(double fundamental, double limit, std::size_t guard = 8) const;

    std::vector<double> decibels; // bins 0 .. N/2
    double rate;
};

// The frequency of a pitch in semitones (69 is 440 Hz).
double hzOf(double pitch);

// `frames` samples of a sawtooth from -1 to 1 at `hz`, starting at -1: a
// PolyBLEP one (the usual two-sample residual at each wrap) or a naive one.
std::vector<float> polyBlepSaw(double hz, double rate, std::size_t frames);
std::vector<float> naiveSaw(double hz, double rate, std::size_t frames);

// How far (dB) the loudest non-harmonic peak below `limit` Hz lies under
// the peak within 10 Hz of `fundamental`.
double aliasMargin(const Spectrum& spectrum, double fundamental, double limit = 20000.0);

// Every `stride`-th sample from `offset` on.
std::vector<float> channel(const std::vector<float>& interleaved, std::size_t stride, std::size_t offset);

} // namespace tmo::common_atoms::test
