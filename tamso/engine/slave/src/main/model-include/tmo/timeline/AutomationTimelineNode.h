#pragma once

// The nodes of automation lanes. Each owns the node of the lane's automation
// event timeline, taken when it is made; a later change of the lane's event
// timeline does not reach it (the lane keeps the timeline it was made with
// alive, so the node's curve stays valid). An owned node whose own deletion
// comes first (its object released while this node lives on) is forgotten
// when that deletion is applied, and is the node manager's to delete.
//
// A clip lane also holds the cue-marker nodes that decide its loop and play
// range: index 0 the enclosing clip's (not owned), index 1 its own (owned);
// "free_run" (message 0, bool) selects between them. Message 1 (a node
// reference, null for none) replaces the automated value atom's node, which
// the lane does not own.

#include <cstdint>

#include "tmo/timeline/TimelineNode.h"

namespace tmo::core {

class AutomationEventTimelineNode;
class CueMarkerTimelineNode;

class ClipAutomationTimelineNode : public TimelineNode {
public:
    enum Message : uint32_t { FREE_RUN_MESSAGE = 0, VALUE_ATOM_MESSAGE = 1 };

    // Model thread. Takes ownership of `eventTimeline` and `ownCueMarkers`.
    ClipAutomationTimelineNode(EngineObject* lane, AutomationEventTimelineNode* eventTimeline,
                               EngineObjectNode* valueAtom, CueMarkerTimelineNode* clipCueMarkers,
                               CueMarkerTimelineNode* ownCueMarkers, bool freeRun);
    ~ClipAutomationTimelineNode() override;

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void forgetPart(EngineObjectNode* part) override;

    // The cue markers "free_run" selects.
    CueMarkerTimelineNode* getCueMarkerTimelineNode() const noexcept { return cueMarkerTimelineNodes[freeRun ? 1 : 0]; }

    AutomationEventTimelineNode* automationEventTimelineNode;
    EngineObjectNode* valueAtomNode;
    CueMarkerTimelineNode* cueMarkerTimelineNodes[2];
    bool freeRun;
};

class ArrangementAutomationTimelineNode : public TimelineNode {
public:
    // Model thread. Takes ownership of `eventTimeline`.
    ArrangementAutomationTimelineNode(EngineObject* lane, AutomationEventTimelineNode* eventTimeline);
    ~ArrangementAutomationTimelineNode() override;

    void forgetPart(EngineObjectNode* part) override;

    AutomationEventTimelineNode* automationEventTimelineNode;
};

} // namespace tmo::core
