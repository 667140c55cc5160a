#pragma once

// TrackNoteDestination: a track's note input (its node merges the routed note sources).
// The node is made on first demand on the "Object Manager" thread.

#include "tmo/core/TrackNoteDestinationBase.h"

namespace tmo::core {

class TrackNoteDestination : public TrackNoteDestinationBase {
public:
    TrackNoteDestination() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
