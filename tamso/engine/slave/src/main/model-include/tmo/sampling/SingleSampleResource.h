#pragma once

// SingleSampleResource: one sample with its playback settings. Its node
// (SingleSampleResourceNode) carries the settings in a data object that
// sample players play; the schema's reactions post every setting to it.
// Setting the audio file reference opens the file through the media manager
// and hands the new sample handle to the node (message 0).
// Object-manager thread, inside events.

#include "tmo/core/SingleSampleResourceBase.h"

namespace engine {
class MedaItem;
}

namespace tmo::core {

class SingleSampleResource : public SingleSampleResourceBase {
public:
    SingleSampleResource() { setClassTraits(0); }

    void setEngineAudioFileReference(EngineAudioFileReference* target) override;
    EngineObjectNode* instantiateNode() override;

    // The handle of `reference`'s file with one reference for the caller;
    // null for no reference or a decoder method index that names none.
    static engine::MedaItem* openSample(EngineAudioFileReference* reference);
};

} // namespace tmo::core
