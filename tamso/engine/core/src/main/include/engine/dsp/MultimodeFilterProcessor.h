#pragma once
// engine::MultimodeFilterProcessor — the four-pole ladder filter of the multimode filter atom: a saturating
// feedback path and an output mixed, frame by frame, from the saturated input and the four stage outputs, so
// the response is whatever mix of the input and the one- to four-pole low-passes the atom feeds in.
//
// Once per chunk, before its per-frame loop, each process function turns the chunk's pitch and resonance
// inputs into three coefficient buffers with computeCoefficients:
//   g  the one-pole coefficient of each stage, 1 - e^(-w), w the cut-off's angular frequency per frame,
//      limited to 0.187 of the sample rate (g <= 0.6911674);
//   k  the feedback, 2.15 x resonance limited to [0, 2.15] and to the bound 0.5 / g^4;
//   c  the input gain 3 / (3 - k).
// Constant (compressed) inputs cost one evaluation per step. Per frame and channel:
//   z = clamp(c x - k (s4 + s4 one frame earlier), -12, 12), z -= z^3 / 3456 (maps ±12 to ±11.5);
//   s1 += g (z - s1), s2 += g (s1 - s2), s3 += g (s2 - s3), s4 += g (s3 - s4);
//   out = w4 s4 + (w3 s3 + (w2 s2 + (w1 s1 + w0 z))), multiply-adds fused where the build fuses.
//
// Ports: inport 0 audio (1, 2, 4 or 8 channels), inport 1 cut-off pitch (semitones above MIDI note 0),
// inport 2 resonance (0 .. 1), inports 3 .. 7 the weights w0 .. w4 (all mono audio); outport 0 filtered audio.
// Threads: built by the atom's factory on the model side; run on the audio thread.

#include "engine/core/PortLayout.h"
#include "engine/core/Processor.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"

namespace engine {

// The channel count and the ladder state, per channel: the four stage outputs and stage 4 one frame earlier.
class LadderFilterProcessor : public Processor {
public:
    uint channels = 0;
    float stage1[8] = {};
    float stage2[8] = {};
    float stage3[8] = {};
    float stage4[8] = {};
    float stage4Previous[8] = {};
};

class MultimodeFilterProcessor : public LadderFilterProcessor {
public:
    static constexpr uint kInports = 8;

    // Channels from the layout's first inport type; the outport from its first outport type at one chunk of
    // the layout's rate; coefficient scratch buffers of that capacity. Not real-time; throws BadAllocation.
    MultimodeFilterProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);

    Inport* getInport(uint index) override { return index < kInports ? &inputs[index] : nullptr; }
    Outport* getOutport(uint index) override { return index == 0 ? &output : nullptr; }
    uint getNumInports() override { return kInports; }
    uint getNumOutports() override { return 1; }
    // By the outport's channel count, 1, 2, 4 or 8; the empty record (a silent output) for any other.
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;

    // Audio thread; never allocates.
    template <uint C>
    void processBlock(const Context* context);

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

    AudioInport inputs[kInports];
    AudioOutport output;
    AudioBufferPtr gScratch;
    AudioBufferPtr kScratch;
    AudioBufferPtr gainScratch;
};

} // namespace engine
