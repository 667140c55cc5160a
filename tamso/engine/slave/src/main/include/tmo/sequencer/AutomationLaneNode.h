#pragma once

// AutomationLaneNode: the node of a permanent automation lane. It ties one
// parameter (the node of the lane's "value_atom", its target) to the lane's
// arrangement automation: it asks the target for an automation lane chain
// of the target's value type, hands the chain to the target and points the
// chain at the events of the lane's arrangement automation timeline. The
// automation lanes processor of the track (or of the transport) holds the
// lane and runs its chain.
//
// The lane owns its chain (replaced when the target changes, destroyed with
// the lane). Timeline nodes stay their engine objects' (the node manager
// deletes a timeline's node with its object): the lane only lets go of one it
// replaces.
//
// Messages (audio thread): 0 the timeline's node (or none), 1 the target's
// node (or none). A lane built before its parameter has a node resolves the
// target once the document's node tree exists (`onDocumentNodeCreated`).
//
// The lane watches its target (NodeWatcher): when the target's delete record
// is applied first, the lane forgets it and sets its chain aside (the chain
// names the target too); the chain set aside is freed with the lane or when
// a new chain replaces it.
//
// Made and built on the "Object Manager" thread; afterwards the audio thread.

#include "tmo/engine/EngineObjectNode.h"

namespace tmo::core {

class ArrangementAutomationTimelineNode;
class AutomationLaneSequencerChainBase;
class ValueAtomNode;

class AutomationLaneNode : public EngineObjectNode, public NodeWatcher {
public:
    static constexpr uint32_t TIMELINE_MESSAGE = 0;
    static constexpr uint32_t TARGET_MESSAGE = 1;

    explicit AutomationLaneNode(EngineObject* lane) : EngineObjectNode(lane) {}
    ~AutomationLaneNode() override;

    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void onDocumentNodeCreated(EngineObject* object) override;
    // The flag, then the chain and the timeline node.
    void activate() override;
    void deactivate() override;
    // Audio thread: the lane's own delete record; it stops watching its target.
    void onDetach() override;
    // Audio thread: the target is going.
    void watchedNodeDetached(EngineObjectNode* node) noexcept override;

    // Gives the chain to the target and points it at the held timeline's events.
    void connectToTarget();

    // The parameter the lane automates, or none.
    ValueAtomNode* getTargetNode() const noexcept { return target; }
    AutomationLaneSequencerChainBase* getChain() const noexcept { return chain; }
    ArrangementAutomationTimelineNode* getTimelineNode() const noexcept { return timeline; }

private:
    // A new chain from the target (the old one destroyed when it differs).
    void replaceChain();
    void resolveTarget();
    // The target, watched; the previous one no longer watched.
    void setTarget(ValueAtomNode* next) noexcept;

    ArrangementAutomationTimelineNode* timeline = nullptr;
    ValueAtomNode* target = nullptr;
    AutomationLaneSequencerChainBase* chain = nullptr;
    AutomationLaneSequencerChainBase* retiredChain = nullptr;
};

} // namespace tmo::core
