#pragma once

// TrackAudioDestination: a track's audio input; its node (TrackAudioDestinationNode) is
// the track's input summation point. Made on first demand on the "Object
// Manager" thread.

#include "tmo/core/TrackAudioDestinationBase.h"

namespace tmo::core {

class TrackAudioDestination : public TrackAudioDestinationBase {
public:
    TrackAudioDestination() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
