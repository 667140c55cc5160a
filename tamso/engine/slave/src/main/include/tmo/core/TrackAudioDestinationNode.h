#pragma once

// TrackAudioDestinationNode: a track's input summation point, where audio
// routed to the track arrives. Its outport 0 (stereo) holds the sum of the
// block; it is silent while nothing is routed here. The track node owns it
// and adds its output to the track's playback.
//
// Made on the "Object Manager" thread; filled and read on the audio thread.

#include "engine/core/Engine.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/core/ComponentNode.h"

namespace tmo::core {

class TrackAudioDestinationNode : public ComponentNode {
public:
    // Throws engine::BadAllocation.
    explicit TrackAudioDestinationNode(EngineObject* destination)
        : ComponentNode(destination), output(engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE, 2)
    {
    }

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }
    engine::AudioBuffer& getOutputBuffer() noexcept { return *output.getBuffer(); }

    // Silence, for a destination that stops sounding.
    void silence() noexcept { output.getBuffer()->setSilent(); }

protected:
    engine::AudioOutport output;
};

} // namespace tmo::core
