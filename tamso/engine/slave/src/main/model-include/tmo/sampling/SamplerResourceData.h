#pragma once

// The audio side's view of a sampler resource: what a sample player asks
// which zones a trigger plays. A resource node owns one data object and
// publishes it to the players; players keep counted references to the
// single-sample data of the zones their voices play, so a data object can
// outlive its node (its back pointer is then null and nobody counts on it).
//
// Threads: the resource's node messages change the data on the audio thread
// that processes its players, between blocks; forEachZone runs on the
// players' threads (several at once for parallel voices, which the
// multisample serialises).

#include <atomic>
#include <cstdint>

#include "base/core/RefCountable.h"

namespace engine {
class MedaItem;
}

namespace tmo::core {

class SingleSampleResourceData;
class SingleSampleResourceNode;

// One zone to play, handed to a player's callback without touching the heap:
// the callback is a plain function with a context pointer.
struct ZoneCallback {
    using Function = void (*)(void* context, SingleSampleResourceData* sample, float gain, double zoneParameter1,
                              double zoneParameter2, double zoneParameter3, int zoneIndex);
    Function function = nullptr;
    void* context = nullptr;

    void operator()(SingleSampleResourceData* sample, float gain, double p1, double p2, double p3, int index) const
    {
        function(context, sample, gain, p1, p2, p3, index);
    }
};

class SamplerResourceData : public base::core::RefCountable {
public:
    // Calls `callback` once per zone the note plays, in the resource's order.
    virtual void forEachZone(int key, int velocity, int select, int voiceStackIndex, ZoneCallback callback) = 0;
};

class SingleSampleResourceData final : public SamplerResourceData {
public:
    ~SingleSampleResourceData() override;

    // Exactly one zone: this sample, gain 1, parameters 0, index 0.
    void forEachZone(int key, int velocity, int select, int voiceStackIndex, ZoneCallback callback) override;

    // Audio thread. Adds `delta` to the node's voice count and publishes it;
    // nothing once the node is gone.
    void countVoice(std::int32_t delta) noexcept;

    // Audio thread (node message 0). Takes over the caller's reference and
    // drops the one held before.
    void replaceSample(engine::MedaItem* handle) noexcept;

    // Times in seconds of the file.
    double sampleStart = 0.0;
    double sampleEnd = 0.0;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    double loopCrossfadeLength = 0.0;
    double keytrack = 0.0;
    std::int32_t rootKey = 60;
    float fineTune = 0.0f;
    float gainDb = 0.0f;
    std::int32_t loopMode = 0;
    std::uint8_t reverse = 0;
    // One reference while set.
    engine::MedaItem* sample = nullptr;
    std::atomic<SingleSampleResourceNode*> node{nullptr};
};

} // namespace tmo::core
