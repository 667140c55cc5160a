#pragma once

// AudioDestinationNode: the common base of the nodes where the project's
// audio ends (device outputs, the cue and preview buses): one output buffer
// of the destination's channel count with room for the largest chunk, which
// the destination's sources fill per chunk and the root reads. Built on the
// "Object Manager" thread; buffer written and read on the audio thread; the
// buffer goes with the node.

#include <cstdint>

#include "tmo/core/EngineObjectNode.h"

namespace engine {
class AudioBuffer;
}

namespace tmo::core {

class AudioDestinationNode : public EngineObjectNode {
public:
    // Throws engine::BadAllocation. `channels` is 1, 2, 4 or 8.
    AudioDestinationNode(EngineObject* destination, uint32_t channels);
    ~AudioDestinationNode() override;

    engine::AudioBuffer& getOutputBuffer() noexcept { return *buffer; }
    uint32_t getChannelCount() const noexcept;

private:
    engine::AudioBuffer* buffer;
};

} // namespace tmo::core
