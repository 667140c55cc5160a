#pragma once

// AudioPortObserver: watches one audio outport; its node (AudioPortObserverNode) writes the
// readout into the helper's record once per chunk. Object-manager thread.

#include "tmo/core/AudioPortObserverBase.h"

namespace tmo::core {

class AudioPortObserver : public AudioPortObserverBase {
public:
    AudioPortObserver() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
