#pragma once

// dsp::SincResamplerKit — our own per-channel any-ratio converter behind the
// high-quality resampler (dsp/HighQualityRealtimeResampler.h). It offers the calls
// that resampler makes of a converter kit: construct from the two rates, the
// largest input block, the transition band and the attenuation; process doubles,
// returning a variable count; clear; the fractional latency; the largest output.
// The input may be written straight into the first stage (inputSlot), so the
// caller's conversion from floats is the only trip through memory before the
// first filter.
//
// Filtering. Linear phase, double precision: the steep stage an equiripple design
// whose passband ripples no more than its stopband lets through (as a window's;
// at most ±0.0009 dB) (a Kaiser-windowed sinc where that design is too long to
// make or costs more), an exact relaxed polyphase stage an equiripple design of
// the same kind where it is the shorter, the other
// stages Kaiser-windowed sincs. With
// fN the Nyquist frequency of the lower rate, the passband reaches
// fN·(1 − band/100) and the stopband starts at fN: no alias or image lands below
// fN above −attenuation dB. One steep stage runs between the rates 2·fN and 4·fN (×2 at the input going
// up, ÷2 to the output going down); a relaxed polyphase stage takes the rest of a
// rational ratio at the rate 4·fN, and relaxed half-band ×2 stages (every other
// tap zero) the powers of two beyond, so nothing steep runs at a high rate. A
// long steep filter convolves by FFT (dsp/DoubleFft.h) on blocks of a fixed size,
// whatever the caller's split; this adds less than a block to the delay, which
// stays exact and reported. Polyphase stages with at most kMaxExactPhases phases
// are exact; others use a fixed bank of phases and interpolate linearly between
// the two neighbours of each position. Coefficients and spectra are built once
// per design in locked process-wide caches and are shared by every channel and
// instance.
//
// Timing. The filters delay the signal by D input samples (a rational number).
// The kit gives no output while its filters fill: after N input samples it has
// delivered max(0, floor(N·L/M) − Q) samples in all, the head of the delayed
// stream without its first Q samples; Q is chosen so that the first sample comes
// out with input sample floor(D) + 1. So the count of zero samples that must
// follow a first one before any output is floor(D) (getLatency), and
// getLatencyFraction is D − floor(D). A caller that writes Q zeros ahead of the
// kit's output (HighQualityRealtimeResampler does) gets exactly floor(N·L/M)
// samples after N inputs: the input delayed by exactly D.
//
// Life cycle: construct (allocates, may build coefficients; any thread), then
// process/clear from one thread at a time; process allocates nothing.

#include "dsp/AlignedMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dsp {

namespace sinckit {

// Stages with more phases than this use the interpolated phase bank.
constexpr std::uint64_t kMaxExactPhases = 1024;
// Phases of the interpolated bank (one more is stored for the right neighbour).
constexpr std::uint32_t kBankPhases = 1024;

// One stage's taps, immutable once built; shared through the cache.
struct StageTable {
    std::uint32_t phases = 0;   // rows of taps
    std::uint32_t taps = 0;     // taps per row, a multiple of 4 unless the stage runs from a turned table;
                                // a half-band's row holds the older half of its symmetric window
    AlignedBuffer<double> rows; // phases × taps, each row oldest input first
};

// An exact rational number, p/q with q > 0.
struct Fraction {
    __int128 p = 0;
    __int128 q = 1;
};

class Stage;

}  // namespace sinckit

class SincResamplerKit {
public:
    // Any thread; allocates. Rates must be positive whole numbers and maxInputLength
    // at least 1; bandPercent in (0, 50], attenuation in [20, 250] dB. Throws
    // std::invalid_argument otherwise. Starts from silence.
    SincResamplerKit(double sourceRate, double destinationRate, int maxInputLength, double bandPercent,
                     double attenuationDb);
    ~SincResamplerKit();

    SincResamplerKit(const SincResamplerKit&) = delete;
    SincResamplerKit& operator=(const SincResamplerKit&) = delete;

    // Real-time safe. Converts `length` samples (at most the maximal input
    // length); `output` points at the samples delivered, valid until the next
    // call. Returns their count.
    int process(const double* input, int length, double*& output) noexcept;

    // Real-time safe. Room for the next call's input, up to the maximal input
    // length: a caller that writes its samples here and passes this pointer to
    // process hands them to the first stage with no copy. Valid until the next
    // process or clear call.
    double* inputSlot() noexcept;

    // Real-time safe. Back to the state of a new kit: silence, nothing delivered.
    void clear() noexcept;

    // The fractional part of the delay, in input samples.
    double getLatencyFraction() const noexcept { return latencyFraction_; }
    // The whole part of the delay: the count of zero samples that must follow a
    // first one before the first output.
    int getLatency() const noexcept { return latency_; }
    // The most samples one process call delivers for `maxInputLength` inputs.
    int getMaxOutputLength(int maxInputLength) const noexcept;

    // The design, for measurements: the reduced ratio, the samples held back at
    // the head, the number of half-band stages and the steep stage's taps per phase
    // (at its lower rate when it convolves by blocks).
    std::uint64_t ratioNumerator() const noexcept { return l_; }
    std::uint64_t ratioDenominator() const noexcept { return m_; }
    std::uint64_t headSamples() const noexcept { return q_; }
    int halfBandStages() const noexcept { return halfBandStages_; }
    std::uint32_t steepTapsPerPhase() const noexcept { return steepTaps_; }
    double delay() const noexcept { return latency_ + latencyFraction_; }

private:
    std::size_t runCascade(const double* input, std::size_t length) noexcept;

    std::uint64_t l_ = 1, m_ = 1;           // out/in reduced
    std::size_t maxInput_ = 0;
    int halfBandStages_ = 0;
    std::uint64_t q_ = 0;                   // delayed-stream samples never delivered
    std::uint64_t prefeed_ = 0;             // zeros fed at clear() to reach a usable delay
    int latency_ = 0;
    double latencyFraction_ = 0.0;

    std::vector<std::unique_ptr<sinckit::Stage>> stages_; // in signal order
    std::uint32_t steepTaps_ = 0;
    std::vector<AlignedBuffer<double>> scratch_;          // between stages
    AlignedBuffer<double> pending_;                        // delayed stream not yet delivered
    AlignedBuffer<double> zeros_;                          // input of the zeros fed at clear()
    AlignedBuffer<double> entry_;                          // the input slot where the first stage offers none

    std::uint64_t inputCount_ = 0;     // real inputs since clear()
    std::uint64_t remainder_ = 0;      // (inputCount_·L) mod M
    std::uint64_t dueCount_ = 0;       // floor(inputCount_·L/M)
    std::uint64_t pendingStart_ = 0;   // stream index of pending_[0]
    std::size_t pendingLength_ = 0;
    std::uint64_t delivered_ = 0;      // kit outputs delivered
};

}  // namespace dsp
