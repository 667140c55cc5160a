#pragma once
// The frequency shifter's building blocks: a rotating-phasor quadrature oscillator and a polyphase IIR
// half-band low-pass made of two cascades of second-order all-pass sections (the same coefficient sets serve
// the subband time-stretch engine's all-pass pair filter).
//
// Half-band filter per channel: 0.5 (A(z^2) + z^-1 B(z^2)) with A and B cascades of (t + z^-2) / (1 + t z^-2);
// cut-off at a quarter of the sample rate. Both channels and both paths run as the four lanes
// {left A, right A, left B, right B} of one vector per frame.
// Threads: built by the owning device on the model side (allocates); run on the audio thread (never allocates).
// The states persist for as long as the device lives.

#include "engine/vector/AlignedArray.h"
#include "engine/vector/AudioBuffer.h"

#include <cstdint>

namespace engine {

// The all-pass coefficient sets: path A and path B coefficients for `sections` (1 .. 6) sections per path;
// `variant` picks one of the two sets of each length (the single-section set is the same for both).
struct AllpassPairCoefficients {
    static constexpr std::uint32_t kMaxSections = 6;
    // Path A (path 0) or B (path 1) coefficient of section s. Sections outside 1 .. 6 read as 0.
    static float get(std::uint32_t sections, bool variant, std::uint32_t path, std::uint32_t section) noexcept;
};

class HilbertTransformer {
public:
    // Loads the coefficient set, allocates a work area of `capacity` frames and clears all state. Throws
    // engine::BadAllocation.
    HilbertTransformer(std::uint32_t sections, bool variant, std::uint32_t capacity);

    // Filters a stereo buffer in place (frames <= capacity). A compressed buffer stays as it is and no state
    // advances.
    void process(AudioBuffer& buffer, uint frames) noexcept;

    void setCoefficients() noexcept;

    alignas(16) float coefficients[6][4] = {};
    alignas(16) float sectionState[6][6][4] = {}; // per section: x[n-1], x[n-2], y[n-1], y[n-2], 2 spare
    alignas(16) float previousB[4] = {};
    std::uint32_t sections;
    bool variant;
    AlignedArray<float> work;
    std::uint32_t capacity;
};

// The coefficient records the subband time-stretch engine runs itself.
class AllpassPairFilter {
public:
    struct Section {
        alignas(16) float state1[4];
        alignas(16) float coefficients[4]; // {A, A, B, B}
        alignas(16) float state2[4];
    };

    // Stores `sections` (0 .. 6), loads the set and clears every state and the one-frame delay.
    void init(std::uint32_t sections, bool variant) noexcept;

    alignas(16) float delay[4] = {};
    Section section[6] = {};
    std::uint32_t sections = 0;
};

// Multiplies by a cosine and a sine carrier made by rotating a phasor (no trigonometry per frame), in double
// precision so that its magnitude stays put over long runs. Element c of each pair belongs to channel c (only
// element 0 for mono). The owner sets all four pairs; an amplitude other than 1 may be folded into the phasor.
struct QuadratureOscillator {
    double cosine[2] = {1.0, 1.0};
    double sine[2] = {};
    double cosineStep[2] = {1.0, 1.0};
    double sineStep[2] = {};

    // cosineOut = input x cosine carrier, sineOut = input x sine carrier; the phasor rotates before each frame.
    // By cosineOut's channel count, 1 or 2; any other stops the engine ("Unreachable").
    void process(const AudioBuffer& input, AudioBuffer& cosineOut, AudioBuffer& sineOut, uint frames) noexcept;
    // inPhase x= cosine carrier, quadrature x= sine carrier, in place; by inPhase's channel count, 1 or 2.
    void modulate(AudioBuffer& inPhase, AudioBuffer& quadrature, uint frames) noexcept;
};

} // namespace engine
