#pragma once

// Two single-voice-pair stretchers that read the source at the pitch step
// and keep near the stretched time line by jumping:
//  - OLATimeStretchWorker (warp modes cyclic and stretch_next): two voices
//    crossfade linearly over whole grains; each grain ends exactly where the
//    time line will be, and its length makes the read jump by one musical
//    period (C4, C2 or C0 by the option, scaled by the formant shift), which
//    leaves the audible, pitched cycle of the mode.
//  - ComplexTimeStretchWorker (stretch_complex): one voice drifts up to a
//    limit from the time line, then jumps to the mirror position with a
//    raised-cosine crossfade; its reader keeps a quadrature copy of the
//    source (a 513-tap Hilbert transformer), so the new voice is turned into
//    phase with the old one over the crossfade. It renders the first channel
//    to both outputs.
// Background task thread, one at a time; nothing allocated while processing.

#include <cstdint>

#include "tmo/timestretch/BufferingTimeStretchReader.h"
#include "tmo/timestretch/TimeStretchWorker.h"

namespace tmo::core {

class OLATimeStretchWorker final : public TimeStretchWorker {
public:
    // `option` (the grain size) picks the cycle period.
    OLATimeStretchWorker(int32_t channels, int32_t sampleRate, int32_t engineRate, int32_t option) noexcept;

    void setup() override;
    void process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed, float pitchRatio,
                 float formantSemitones, int64_t beatsPerFrame) override;

    int32_t getGrainLength() const noexcept { return grainLength; }
    int64_t getVoicePosition(uint32_t voice) const noexcept { return voices[voice].position; }
    // The cycle period of `option`, 32.32 seconds.
    static int64_t cyclePeriod(int32_t option) noexcept;

private:
    struct Voice {
        int64_t position = 0;
        bool decimating = false;
        StretchDecimator decimator;
    };

    BufferingTimeStretchReader<65536> source;
    const int32_t option;
    int64_t time = 0;
    Voice voices[2];
    int32_t intoGrain = 0;
    int32_t grainLength = 0;
    float inverseLength = 0;
    int32_t fading = 0;
};

// The source ring plus, per channel, its Hilbert transform computed as the
// blocks arrive: quadrature frame n holds the transform of source frame
// n - 257.
class ComplexTimeStretchReader final : public BufferingTimeStretchReader<65536> {
public:
    static constexpr int32_t TAPS = 513;
    static constexpr int32_t DELAY = 257;

    ComplexTimeStretchReader() noexcept;
    void onBlockRead(int64_t position, uint32_t frames) override;

    const float* quadratureRing(uint32_t channel) const noexcept { return quadrature[channel]; }
    // The transformer's coefficient k (0 .. 512).
    static float coefficient(int32_t k) noexcept;

private:
    float coefficients[TAPS];
    float history[2][TAPS] = {};
    int32_t writeIndex[2] = {};
    float quadrature[2][65536] = {};
};

class ComplexTimeStretchWorker final : public TimeStretchWorker {
public:
    ComplexTimeStretchWorker(int32_t channels, int32_t sampleRate, int32_t engineRate, int32_t option) noexcept;

    void setup() override;
    void process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed, float pitchRatio,
                 float formantSemitones, int64_t beatsPerFrame) override;

    int64_t getDriftLimit() const noexcept { return driftLimit; }
    int64_t getReadPosition() const noexcept { return position; }
    const ComplexTimeStretchReader& getSource() const noexcept { return source; }
    float getRotationCosine() const noexcept { return rotation[0]; }
    float getRotationSine() const noexcept { return rotation[1]; }

private:
    struct Analytic {
        float re = 0;
        float im = 0;
    };
    Analytic analyticAt(TimeStretchReader* reader, int64_t p);

    ComplexTimeStretchReader source;
    const int32_t option;
    const int64_t driftLimit;
    int64_t position = 0;
    int64_t fadePosition = 0;
    int64_t time = 0;
    int32_t fadeRemaining = 0;
    float rotation[2] = {1, 0};
    float fadeRotation[2] = {1, 0};
};

} // namespace tmo::core
