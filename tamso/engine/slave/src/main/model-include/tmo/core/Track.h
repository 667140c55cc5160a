#pragma once

// Track: one track of a track group. The engine adds its node (TrackNode),
// made on first demand on the "Object Manager" thread.

#include "tmo/core/TrackBase.h"

namespace tmo::core {

class Track : public TrackBase {
public:
    Track() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
