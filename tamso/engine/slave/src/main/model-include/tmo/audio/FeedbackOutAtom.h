#pragma once

// FeedbackOutAtom: the source half of the feedback pair (see FeedbackAtom.h).
// Its "reported_latency" reaches its node as message 0 on every call.
// Model thread.

#include "tmo/common_atoms/FeedbackOutAtomBase.h"

namespace tmo::common_atoms {

class FeedbackOutAtom : public FeedbackOutAtomBase {
public:
    static constexpr uint32_t LATENCY_MESSAGE = 0;

    FeedbackOutAtom() { setClassTraits(4); }

    // The node its paired feedback atom embeds, made with that atom's node;
    // standalone, a node without sources, which gives constant silence.
    core::EngineObjectNode* instantiateNode() override;
    bool usesProcessors() override { return false; }
    // The feedback atom that holds it as its "feedback_out": its node runs
    // this one's.
    core::Component* runsWith() const override;
};

} // namespace tmo::common_atoms
