#pragma once

// SamplePlayerProcessor: the sample player atom's processor, one per voice
// channel of its module. It reads the resource to play from a pointer-event
// port, asks it per trigger which zones play, starts up to eight voices and
// renders them into a stereo output (four sub-frames a frame when the module
// runs oversampled x4 and the output has room for them).
//
// Inports: 0 resource (pointer events), 1 triggers (note triggers), 2 pitch
// offset, 3 select, 4 start offset or play position, 5 loop start offset,
// 6 loop length scale, 7 playback mode (int events), 8 speed, 9 grain size,
// 10 grain factor, 11 position-driven (bool events), 12 key pitch, 13 one
// shot (int events), 14 fade-in time, 15 fade-out time, 16 grain jitter,
// 17 voice stack index (int events); all optional (unconnected: 0, no
// events). Outports: 0 audio (stereo), 1 playing (int events), 2 play
// position in seconds, 3 first zone index, 4 to 6 zone parameters.
//
// Threads: built on the model thread; messages, deactivate and process on the
// audio thread of its module, without allocating (event buffers may grow).
// The resource is read without a reference: the component that publishes it
// keeps it alive.

#include <cstdint>

#include "engine/core/DynamicPortsProcessor.h"
#include "tmo/sampling/SamplePlayerVoice.h"

namespace tmo::core {
class SamplerResourceData;
class SingleSampleResourceData;
}

namespace tmo::common_atoms {

class SamplePlayerProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr uint32_t kVoices = 8;
    static constexpr uint32_t MODULE_OVERSAMPLING_MESSAGE = 0;

    // Throws what building a port throws.
    SamplePlayerProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    ~SamplePlayerProcessor() override;

    bool isInportOptional(engine::uint index) override { return true; }
    void processMessage(engine::uint id, const engine::Arguments* arguments) override;
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    const SamplePlayerVoice& getVoice(uint32_t index) const noexcept { return voices[index]; }
    SamplePlayerVoice& getVoice(uint32_t index) noexcept { return voices[index]; }
    bool isPlaying() const noexcept { return playing != 0; }
    bool isOversampled() const noexcept { return oversampled != 0; }

private:
    struct Trigger;
    static void startZone(void* context, tmo::core::SingleSampleResourceData* sample, float gain, double p1,
                          double p2, double p3, int zoneIndex);
    void handleTrigger(const engine::Context& context, int32_t time, int key, int velocity, bool positionDriven,
                       bool oversampledNow);
    void releaseVoices();
    void reportPlaying(int32_t time, int32_t value);
    void setOversampled(bool value);

    double zoneParameterSums[3] = {};
    tmo::core::SamplerResourceData* resource = nullptr;
    SamplePlayerVoice voices[kVoices];
    uint8_t playing = 0;
    uint8_t oversampled = 0;
    float firstZoneIndex = 0.0f;
};

} // namespace tmo::common_atoms
