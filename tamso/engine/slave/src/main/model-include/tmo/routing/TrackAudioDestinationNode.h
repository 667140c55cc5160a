#pragma once

// TrackAudioDestinationNode: a track's input summation point, where audio
// routed to the track is summed (AudioDestinationNode). Its outport 0 holds
// the sum of the block; the track node owns it, runs it and adds its output
// to the track's playback. The track is that output's one reader: where the
// block has a sole contribution (see soleContribution) it adds that source's
// buffer instead and does not run the point, whose output then keeps the last
// block it ran. A destination without channels offers no outport and the
// track reads silence.
//
// Made on the "Object Manager" thread; filled and read on the audio thread.

#include "tmo/routing/AudioDestinationNode.h"

namespace tmo::core {

class TrackAudioDestinationNode : public AudioDestinationNode {
public:
    // Throws std::bad_alloc. Stereo for a track that has no destination object.
    explicit TrackAudioDestinationNode(EngineObject* destination)
        : AudioDestinationNode(destination, destination != nullptr ? channelCountOf(destination) : 2)
    {
    }

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? getAudioOutport() : nullptr; }

    // Silence, for a destination that stops sounding.
    void silence() noexcept { deactivate(); }
};

} // namespace tmo::core
