#pragma once

// TrackMixerModule: a track's mixer module. The engine adds its node
// (TrackMixerModuleNode), made on first demand on the "Object Manager"
// thread from the module's values and the nodes of its volume, pan, mute and
// crossfade-mode atoms; the track's node holds it as a part. Solo,
// muted-by-solo and the alignment delay reach it as its node messages.

#include "tmo/device/MixerModuleNode.h"
#include "tmo/core/TrackMixerModuleBase.h"

namespace tmo::core {

class TrackMixerModule : public TrackMixerModuleBase {
public:
    TrackMixerModule() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    // Stores the value and posts it with its delay line (postOutputAlignmentDelay).
    void setOutputAlignmentCompensationDelay(int32_t value) override;

    // The values and atoms the node is made from.
    void describeNode(MixerModuleNode::Setup& setup);
};

} // namespace tmo::core
