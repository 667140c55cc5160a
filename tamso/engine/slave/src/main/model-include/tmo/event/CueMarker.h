#pragma once

// CueMarker: the base of launch, titled, start and stop markers, which share
// one node kind carrying the marker's time. Object-manager thread.

#include "tmo/core/CueMarkerBase.h"

namespace tmo::core {

class CueMarker : public CueMarkerBase {
public:
    CueMarker() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
