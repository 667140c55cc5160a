#pragma once

// Test and benchmark support: a modulation mapping whose mono and per-voice
// modulation is one full-rate block already scaled by its amount (every voice
// the same), and seeded random blocks to feed it.

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/control/DeviceModulationMappingNode.h"

namespace tmo::test {

// `count` values spread evenly over [-scale, scale], the same for a seed.
inline std::vector<float> seededRandomValues(std::size_t count, unsigned seed, float scale)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> values(count);
    for (float& v : values) {
        v = dist(rng);
    }
    return values;
}

class FullRateMapping : public tmo::core::DeviceModulationMappingNode {
public:
    // `values` holds one block; its size is the block's frame count.
    FullRateMapping(const std::vector<float>& values, bool voice)
        : DeviceModulationMappingNode(nullptr), source(engine::AudioBuffer::create(uint32_t(values.size()), 1))
    {
        std::memcpy(source->samples(), values.data(), values.size() * sizeof(float));
        source->layout = 1;
        perVoice = voice;
        active = true;
    }
    ~FullRateMapping() override { engine::AudioBuffer::destroy(source); }
    FullRateMapping(const FullRateMapping&) = delete;
    FullRateMapping& operator=(const FullRateMapping&) = delete;

    void applyModulation(const engine::Context* context, engine::AudioBuffer& destination) override
    {
        destination.add(*source, context->chunkLength);
    }
    void applyVoiceModulation(const engine::Context* context, uint32_t, engine::AudioBuffer& destination) override
    {
        destination.add(*source, context->chunkLength);
    }

    engine::AudioBuffer* source;
};

} // namespace tmo::test
