#pragma once

// ClipEvent: a clip as an event, with the launch settings the clip
// sequencers read. Every set of a launch setting stores the value when it
// differs and then sends it to the node, changed or not (the schema's
// reactions): follow action 4, follow-action delay 5, launch quantization 6
// (enum values by number), loop start as quantization reference 7, launch
// mode 10, seed 11.
//
// The node reports the seed in use (12) and the loop iteration (13), one
// int32 each; while the clip has an owner they are published as
// "current_seed" and "current_loop_iteration" (merged int32 changes);
// afterwards they are dropped. Object-manager thread.

#include "tmo/core/ClipEventBase.h"
#include "tmo/timeline/ClipEventNode.h"

namespace tmo::core {

class ClipContentTimelineNode;

class ClipEvent : public ClipEventBase {
public:
    ClipEvent() { setClassTraits(0); }

    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;

protected:
    // For `instantiateNode`: the launch settings as they stand, and the
    // content timeline's node (made on demand; null without a content).
    ClipEventNode::Settings getNodeSettings() const;
    ClipContentTimelineNode* makeContentNode();
};

} // namespace tmo::core
