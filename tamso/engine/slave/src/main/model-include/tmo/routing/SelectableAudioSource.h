#pragma once

// SelectableAudioSource: an audio output of a track or device offered to routing; every tap class
// of this family shares its node (SelectableAudioSourceNode), which the owner points at its outport.
// The node is made on first demand on the "Object Manager" thread.

#include "tmo/core/SelectableAudioSourceBase.h"

namespace tmo::core {

class SelectableAudioSource : public SelectableAudioSourceBase {
public:
    SelectableAudioSource() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
