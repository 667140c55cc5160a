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
// node (or none) and, in slot 1, the chain made for it on the model thread
// (`makeChainHandover`): the audio thread only swaps chains, and the chains it
// lets go travel back in the same held object, freed on the model thread. A
// lane resolves its target on the model thread (when it builds, or once the
// document's node tree exists if its parameter has no node yet) by posting
// itself message 1, so neither the target's watcher list nor its chain is
// touched from the model thread while the audio thread may run them; without
// an engine the message is applied at once.
//
// The lane watches its target (NodeWatcher): when the target's delete record
// is applied first, the lane forgets it and sets its chain aside (the chain
// names the target too); the chain set aside is freed with the lane or handed
// back with the next target message.
//
// Made and built on the "Object Manager" thread; afterwards the audio thread.

#include "tmo/engine/EngineObjectNode.h"

namespace base::core {
class Object;
}

namespace tmo::core {

class ArrangementAutomationTimelineNode;
class AutomationLaneSequencerChainBase;
class ValueAtom;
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

    // Model thread. The atom's node when it has one whose deletion is not
    // queued, else none.
    static ValueAtomNode* liveNodeOf(ValueAtom* atom);
    // Model thread. Message 1's slot 1 for `target`: a held object (count 0)
    // with the chain the target makes, or none when there is no target or it
    // makes no chain.
    static base::core::Object* makeChainHandover(ValueAtomNode* target);

    // The parameter the lane automates, or none.
    ValueAtomNode* getTargetNode() const noexcept { return target; }
    AutomationLaneSequencerChainBase* getChain() const noexcept { return chain; }
    ArrangementAutomationTimelineNode* getTimelineNode() const noexcept { return timeline; }

private:
    // Audio thread: `made` becomes the chain; the replaced chains go into
    // `handover` (their memory is freed where it is released).
    void replaceChain(AutomationLaneSequencerChainBase* made, base::core::Object* handover) noexcept;
    // Model thread: message 1 for the lane's parameter, when it has a node.
    void resolveTarget();
    // The target, watched; the previous one no longer watched.
    void setTarget(ValueAtomNode* next) noexcept;

    ArrangementAutomationTimelineNode* timeline = nullptr;
    ValueAtomNode* target = nullptr;
    AutomationLaneSequencerChainBase* chain = nullptr;
    AutomationLaneSequencerChainBase* retiredChain = nullptr;
    // Model thread: message 1 is posted for the lane's own parameter.
    bool targetPosted = false;
};

} // namespace tmo::core
