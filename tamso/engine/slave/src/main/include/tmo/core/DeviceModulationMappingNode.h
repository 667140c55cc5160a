#pragma once

// DeviceModulationMappingNode: what a parameter's node needs of one
// modulation mapping acting on it (a child node of kind 0 of the value-atom
// node): whether it acts (`active`), whether it acts per voice, and the
// operations that add its modulation for a block. The mapping's sources and
// amounts belong to the device graph; this base adds nothing (a mapping
// without a source). Audio thread, except construction.

#include <cstdint>

#include "tmo/core/EngineObjectNode.h"

namespace engine {
class AudioBuffer;
struct Context;
}

namespace tmo::core {

class DeviceModulationMappingNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;

    // Adds the block's modulation to a mono buffer in place.
    virtual void applyModulation(const engine::Context* context, engine::AudioBuffer& destination) {}
    // The same for one voice of a per-voice source.
    virtual void applyVoiceModulation(const engine::Context* context, uint32_t voice, engine::AudioBuffer& destination)
    {
    }
    // destination := source + this voice's modulation.
    virtual void applyVoiceModulationTo(const engine::Context* context, uint32_t voice,
                                        const engine::AudioBuffer& source, engine::AudioBuffer& destination);

    bool perVoice = false;
};

} // namespace tmo::core
