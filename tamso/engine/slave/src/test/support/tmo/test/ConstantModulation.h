#pragma once

// A modulation mapping node for tests: adds a constant to its destination
// (per voice: each voice its own constant, else the shared one).

#include <cstdint>
#include <vector>

#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/control/DeviceModulationMappingNode.h"

namespace tmo::test {

class ConstantModulation : public core::DeviceModulationMappingNode {
public:
    ConstantModulation(float amount, bool voice) : core::DeviceModulationMappingNode(nullptr), amount(amount)
    {
        perVoice = voice;
        active = true;
    }
    void applyModulation(const engine::Context* context, engine::AudioBuffer& destination) override
    {
        destination.add(amount, context->chunkLength);
    }
    void applyVoiceModulation(const engine::Context* context, uint32_t voice, engine::AudioBuffer& destination) override
    {
        destination.add(voice < voiceAmounts.size() ? voiceAmounts[voice] : amount, context->chunkLength);
    }
    float amount;
    std::vector<float> voiceAmounts;
};

} // namespace tmo::test
