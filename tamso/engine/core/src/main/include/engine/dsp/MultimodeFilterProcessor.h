#pragma once
// engine::MultimodeFilterProcessor — the four-stage ladder filter whose cut-off and resonance may change
// every frame. Once per chunk, before its per-frame loop, each process function turns the chunk's pitch
// and resonance inputs into three coefficient buffers with computeCoefficients:
//   g  the one-pole coefficient of each stage, 1 - e^(-w), w the cut-off's angular frequency per frame,
//      limited to 0.187 of the sample rate (g <= 0.6911674);
//   k  the feedback, 2.15 x resonance limited to [0, 2.15] and to the bound 0.5 / g^4;
//   c  the input gain 3 / (3 - k).
// Constant (compressed) inputs cost one evaluation per step.

#include "engine/vector/AudioBuffer.h"

namespace engine {

class MultimodeFilterProcessor {
public:
    // Audio thread; real-time safe. g, k and c are the caller's single-channel buffers of at least the
    // chunk's frame count (compressed at the chunk's start); pitch is in semitones on the note scale
    // (note 69 is 440 Hz), resonance 0 to 1 spans the feedback range. Frames and the seconds per frame
    // come from the processing context (`chunkLength`, `inverseSampleRate`; the oversampled ones for an
    // oversampled context).
    template <class Context>
    static void computeCoefficients(const Context* context, AudioBuffer& g, AudioBuffer& k, AudioBuffer& c,
                                    const AudioBuffer& pitch, const AudioBuffer& resonance) noexcept {
        computeCoefficients(context->chunkLength, context->inverseSampleRate, g, k, c, pitch, resonance);
    }

    // The same with the chunk's frame count and seconds per frame given directly.
    static void computeCoefficients(uint frames, double inverseSampleRate, AudioBuffer& g, AudioBuffer& k,
                                    AudioBuffer& c, const AudioBuffer& pitch, const AudioBuffer& resonance) noexcept;
};

} // namespace engine
