#pragma once

// AudioSourceNode: the node of an audio source of routing (a hardware
// input, a track's or device's output tap, a send). Its owner produces the
// block before any destination of the same block reads it; destinations
// only read the source's current buffer and never run the source.
//
// Made on the "Object Manager" thread; read on the audio thread.

#include <cstdint>

#include "tmo/engine/EngineObjectNode.h"

namespace engine {
class AudioBuffer;
class AudioOutport;
} // namespace engine

namespace tmo::core {

class AudioSourceNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;

    // Sources have no ports of their own unless their class says so.
    engine::Outport* getOutport(engine::uint port) override { return nullptr; }

    // Whether the block is complete before any track runs (hardware inputs).
    virtual bool isExternalInput() const { return false; }
    // Audio thread. The buffer of the current block, or none.
    virtual const engine::AudioBuffer* getAudioBuffer() const = 0;
    // The outport the source exposes, or none.
    virtual engine::AudioOutport* getAudioOutport() const = 0;
    // Samples a recorder of this source compensates; `callerDelay` and
    // `engineDelay` are the recorder's own and the engine's.
    virtual int32_t getRecordingCompensationDelay(uint32_t callerDelay, uint32_t engineDelay) const { return 0; }
};

} // namespace tmo::core
