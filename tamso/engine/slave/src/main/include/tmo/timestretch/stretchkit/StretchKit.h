#pragma once

// The time-stretch kit behind the four elastique warp modes: our own
// stand-in for an outside kit that has no Linux form. It offers exactly the
// calls the elastique worker makes (create, destroy, two option setters,
// reset, consumed input, stretch and pitch, the extreme switch, a formant
// factor, input needed, process) with a sound of our own: the input is read
// at the pitch step through the shared 16-tap interpolation, then stretched
// by overlap-add of Hann-windowed grains, each placed within a quarter window
// of its nominal position where its waveform best continues the previous one.
//
// Pull model: inputNeeded(n) tells how many input frames the next process
// call takes to make exactly n output frames; the caller hands exactly that
// many. The kit consumes its window's look-ahead beyond the ideal input
// position (lookAhead()). Quality type 0 has the longest window, 3 the
// shortest. The formant factor is stored without effect. Everything is
// allocated by create; the other calls allocate nothing. One thread at a
// time per instance. A real backend can replace this module.

#include <cstdint>
#include <memory>

namespace tmo::stretchkit {

class Instance {
public:
    static constexpr int32_t MAX_OUTPUT = 512;
    static constexpr float MIN_PITCH = 0.0625f;
    static constexpr float MAX_PITCH = 16.0f;
    // The smallest stretch times pitch the kit renders.
    static constexpr float MIN_PRODUCT = 0.125f;

    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // 0 on success, -1 for a value out of range (out stays null). Throws
    // std::bad_alloc.
    static int32_t create(Instance*& out, int32_t maxFramesPerCall, int32_t channels, float sampleRate,
                          int32_t qualityType, float creationFactor);
    static void destroy(Instance* instance) noexcept;

    void setOption(int32_t value) noexcept { option = value; }
    void setIntegerOption(int32_t value) noexcept { integerOption = value; }
    // Clears the buffered audio, the positions and the extreme switch.
    void reset() noexcept;
    // Input frames handed to process since the reset.
    int64_t consumedInput() const noexcept { return received; }
    // Output frames per input frame and the read step; the pitch is written
    // back as the kit will use it (clamped to [MIN_PITCH, MAX_PITCH]).
    int32_t setStretchAndPitch(float stretch, float* pitch, int32_t reserved) noexcept;
    // While on, the input stands still (an endless stretch).
    int32_t setExtremeStretch(bool on, int32_t reserved) noexcept;
    void setFormantFactor(float factor) noexcept { formant = factor; }
    // Input frames the next process call takes for `frames` (at most
    // MAX_OUTPUT) output frames.
    int32_t inputNeeded(int32_t frames) noexcept;
    // Takes `inputFrames` (the count inputNeeded answered) from in[c] and
    // writes the requested output frames to out[c]; 0 on success, -1 when
    // the count or a pointer is wrong (nothing consumed, nothing written).
    int32_t process(const float* const* in, int32_t inputFrames, float* const* out) noexcept;

    // The most input frames one process call can take.
    static int64_t maxInputPerCall() noexcept;
    // The input frames the kit reads beyond the ideal position at the current
    // pitch, at most.
    int64_t lookAhead() const noexcept;
    int32_t getChannels() const noexcept { return channels; }
    int32_t getWindow() const noexcept { return window; }
    bool isExtreme() const noexcept { return extreme; }
    float getFormantFactor() const noexcept { return formant; }

    // Instances alive in the process.
    static int64_t liveInstances() noexcept;

    // Process calls that fail on purpose (a test seam for the caller's
    // failure path).
    int32_t injectedFailures = 0;

private:
    Instance() = default;

    void produceStretched(int64_t count) noexcept;
    void synthesizeGrain() noexcept;
    float stretchedAt(int32_t channel, int64_t frame) const noexcept;
    // The ideal input frame of output frame `frame` at the stretch in force.
    double inputAt(int64_t frame) const noexcept;
    // The first stretched frame read at or after 32.32 input position `x`
    // (frames not made yet counted at the current pitch).
    int64_t stretchedFrameAt(int64_t x) const noexcept;

    int32_t channels = 1;
    int32_t maxFrames = MAX_OUTPUT;
    float sampleRate = 48000;
    int32_t qualityType = 1;
    float creationFactor = 0;
    int32_t option = 0;
    int32_t integerOption = 0;
    float formant = 1;
    int32_t window = 1024;
    int32_t hop = 512;
    int32_t search = 256;
    std::unique_ptr<float[]> hann;
    // The input, the input read at the pitch step, and the output sum.
    std::unique_ptr<float[]> input;
    std::unique_ptr<float[]> stretched;
    std::unique_ptr<float[]> sum;
    std::unique_ptr<int64_t[]> stretchedFrom; // the input position of each stretched frame
    float stretch = 1;
    float pitch = 1;
    bool extreme = false;
    int64_t received = 0;
    int64_t readPosition = 0; // 32.32 input frames of the next stretched frame
    int64_t stretchedCount = 0;
    double idealInput = 0;    // the ideal input frame of output frame `delivered`
    int64_t previousStart = 0;
    int64_t grains = 0;       // grains added
    int64_t delivered = 0;    // output frames handed out
    int32_t pendingOutput = -1;
    int32_t pendingInput = 0;
};

} // namespace tmo::stretchkit
