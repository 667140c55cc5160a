#include "engine/dsp/MultimodeFilterProcessor.h"

#include <cfloat>

namespace engine {

namespace {

constexpr float kSemitone = 0.057762265f;          // ln 2 / 12
constexpr float kPitchCeiling = 9.241962f;         // note 160 in semitone units
constexpr float kNoteZeroLog = 2.1011784f;         // ln 8.1757989 Hz
constexpr double kMinusTwoPi = -6.2831854820251465; // -2 pi at float precision
constexpr float kAngularCeiling = -1.1749557f;     // -2 pi x 0.187
constexpr float kFeedbackScale = 2.15f;
// g^4 is raised to at least this before its reciprocal. Far below note 0 g is 0; the reciprocal of 0
// is infinite when exact but NaN from the per-frame estimate, and a NaN bound would poison k and c.
// 0.5 / 1e-30 still lies far above 2.15, so the bound never limits k there, as an infinite one would not.
constexpr float kSmallestPowerOfG = 1e-30f;

} // namespace

void MultimodeFilterProcessor::computeCoefficients(uint frames, double inverseSampleRate, AudioBuffer& g,
                                                   AudioBuffer& k, AudioBuffer& c, const AudioBuffer& pitch,
                                                   const AudioBuffer& resonance) noexcept {
    g.multiplyTo(pitch, kSemitone, frames);
    g.min(kPitchCeiling, frames);
    g.add(kNoteZeroLog, frames);
    g.exp(0, frames);  // the cut-off in Hz
    g.multiply(static_cast<float>(inverseSampleRate * kMinusTwoPi), frames);
    g.clamp(kAngularCeiling, 0.0f, frames);
    g.exp(0, frames);
    g.subtractFrom(1.0f, frames);

    switch (g.channels) {
    case 1: c.powerOfTo<1>(g, 4, frames); break;
    case 2: c.powerOfTo<2>(g, 4, frames); break;
    case 4: c.powerOfTo<4>(g, 4, frames); break;
    case 8: c.powerOfTo<8>(g, 4, frames); break;
    default: break;
    }
    c.clamp(kSmallestPowerOfG, FLT_MAX, frames);
    c.reciprocal(frames);
    c.multiply(0.5f, frames);  // the feedback bound 0.5 / g^4

    k.multiplyTo(resonance, kFeedbackScale, frames);
    k.clamp(0.0f, kFeedbackScale, frames);
    k.min(c, frames);

    c.subtractTo(3.0f, k, frames);
    c.reciprocal(frames);
    c.multiply(3.0f, frames);
}

} // namespace engine
