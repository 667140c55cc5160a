#include "tmo/sequencer/AutomationLaneNode.h"

#include <memory>
#include <utility>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/timeline/ArrangementAutomationTimeline.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/core/PermanentAutomationLaneBase.h"
#include "tmo/control/ValueAtom.h"
#include "tmo/control/ValueAtomNode.h"

namespace tmo::core {

namespace {

// The chains of one target message: the chain made for the new target goes
// in (slot 0), the chains it replaces come out; what it still holds is freed
// with it, on the thread that lets it go last (the model thread once the lane
// hands it back).
class ChainHandover final : public base::core::Object {
public:
    ~ChainHandover() override
    {
        for (AutomationLaneSequencerChainBase* held : chains) {
            delete held;
        }
    }

    AutomationLaneSequencerChainBase* chains[2] = {};
};

} // namespace

ValueAtomNode* AutomationLaneNode::liveNodeOf(ValueAtom* atom)
{
    auto* node = atom != nullptr ? dynamic_cast<ValueAtomNode*>(atom->getNode()) : nullptr;
    return node != nullptr && !node->isDeletionQueued() ? node : nullptr;
}

base::core::Object* AutomationLaneNode::makeChainHandover(ValueAtomNode* target)
{
    if (target == nullptr) {
        return nullptr;
    }
    std::unique_ptr<AutomationLaneSequencerChainBase> made(target->createAutomationChain());
    auto* handover = new ChainHandover();
    handover->chains[0] = made.release();
    return handover;
}

AutomationLaneNode::~AutomationLaneNode()
{
    // A target that went first told the lane; one still here stops naming it.
    setTarget(nullptr);
    delete chain;
    delete retiredChain;
}

void AutomationLaneNode::setTarget(ValueAtomNode* next) noexcept
{
    if (next == target) {
        return;
    }
    if (target != nullptr) {
        target->removeWatcher(this);
    }
    target = next;
    if (target != nullptr) {
        target->addWatcher(this);
    }
}

void AutomationLaneNode::onDetach()
{
    EngineObjectNode::onDetach();
    setTarget(nullptr);
}

void AutomationLaneNode::watchedNodeDetached(EngineObjectNode* node) noexcept
{
    if (node != target) {
        return;
    }
    // Unlinked already: the target's list is not touched again.
    target = nullptr;
    if (chain != nullptr) {
        if (chain->active) {
            chain->deactivate();
        }
        // None is set aside yet: every new chain frees the one before.
        retiredChain = chain;
        chain = nullptr;
    }
}

void AutomationLaneNode::replaceChain(AutomationLaneSequencerChainBase* made, base::core::Object* handover) noexcept
{
    AutomationLaneSequencerChainBase* replaced[2] = {chain, retiredChain};
    chain = made;
    retiredChain = nullptr;
    auto* back = static_cast<ChainHandover*>(handover);
    for (uint32_t i = 0; i < 2; ++i) {
        AutomationLaneSequencerChainBase* old = replaced[i];
        if (old == nullptr || old == made) {
            continue;
        }
        if (old->active) {
            old->deactivate();
        }
        if (back != nullptr) {
            back->chains[i] = old;
        } else {
            // Only a caller driving the node by hand sends a target without
            // a handover; it runs on the caller's thread.
            delete old;
        }
    }
    if (chain != nullptr) {
        chain->setAutomationLane(this);
    }
}

void AutomationLaneNode::resolveTarget()
{
    auto* lane = dynamic_cast<PermanentAutomationLaneBase*>(getEngineObject());
    ValueAtomNode* node = liveNodeOf(lane != nullptr ? lane->getValueAtom() : nullptr);
    if (node == nullptr) {
        // The atom's node comes later: onDocumentNodeCreated.
        return;
    }
    targetPosted = true;
    base::core::SmartPtr<base::core::Object> handover(makeChainHandover(node));
    if (NodeManager* manager = activeNodeManager()) {
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addSenderPointer(static_cast<EngineObjectNode*>(node));
        arguments->addObject(handover.get());
        manager->queueMessageToNode(this, TARGET_MESSAGE, arguments);
        return;
    }
    // Without an engine nothing runs the target or the lane: bound here.
    engine::ArgumentsToNode arguments;
    arguments.addSenderPointer(static_cast<EngineObjectNode*>(node));
    arguments.addObject(handover.get());
    processMessage(TARGET_MESSAGE, &arguments);
}

void AutomationLaneNode::build()
{
    EngineObjectNode::build();
    auto* lane = dynamic_cast<PermanentAutomationLaneBase*>(getEngineObject());
    ArrangementAutomationTimeline* timelineObject = lane != nullptr ? lane->getArrangementTrackAutomationTimeline() : nullptr;
    auto* made = timelineObject != nullptr
                     ? dynamic_cast<ArrangementAutomationTimelineNode*>(timelineObject->createNode<EngineObjectNode>())
                     : nullptr;
    timeline = made;
    if (timeline != nullptr) {
        timeline->refreshProcessFunc();
    }
    resolveTarget();
}

void AutomationLaneNode::onDocumentNodeCreated(EngineObject*)
{
    if (!targetPosted) {
        resolveTarget();
    }
}

void AutomationLaneNode::connectToTarget()
{
    if (target == nullptr) {
        return;
    }
    target->attachAutomationChain(chain);
    if (chain != nullptr) {
        if (timeline != nullptr) {
            chain->setAutomationEventTimeline(timeline->automationEventTimelineNode);
        }
        chain->updateProcessFunc();
    }
}

void AutomationLaneNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    auto* node = arguments != nullptr && arguments->count > 0
                     ? static_cast<EngineObjectNode*>(arguments->getPointer(0))
                     : nullptr;
    switch (messageId) {
    case TIMELINE_MESSAGE:
        // The previous timeline node stays with its own object.
        timeline = dynamic_cast<ArrangementAutomationTimelineNode*>(node);
        if (target != nullptr) {
            target->attachAutomationChain(chain);
            if (chain != nullptr) {
                if (timeline != nullptr) {
                    chain->setAutomationEventTimeline(timeline->automationEventTimelineNode);
                }
                chain->updateProcessFunc();
            }
        }
        if (timeline != nullptr) {
            timeline->updateProcessFunc();
        }
        break;
    case TARGET_MESSAGE: {
        auto* next = dynamic_cast<ValueAtomNode*>(node);
        if (next != nullptr && next->isDeletionQueued()) {
            // Its delete record is applied before or soon after this one:
            // a watcher added now would never be told.
            next = nullptr;
        }
        auto* handover = arguments != nullptr && arguments->count > 1 &&
                                 arguments->getTag(1) == engine::Arguments::object
                             ? dynamic_cast<ChainHandover*>(arguments->getObject(1))
                             : nullptr;
        if (target != nullptr && target != next) {
            // The old parameter no longer plays this lane's automation.
            target->clearAutomationLaneSequencerChain();
        }
        setTarget(next);
        if (target != nullptr) {
            replaceChain(handover != nullptr ? std::exchange(handover->chains[0], nullptr) : nullptr, handover);
            if (chain != nullptr) {
                chain->updateProcessFunc();
                if (active && !chain->active) {
                    chain->activate();
                } else if (!active && chain->active) {
                    chain->deactivate();
                }
            }
            connectToTarget();
        }
        if (handover != nullptr) {
            // Even empty: its last release frees it, and that is not for here.
            releaseOnModelThread(handover);
        }
        break;
    }
    default:
        break;
    }
}

void AutomationLaneNode::activate()
{
    active = true;
    if (chain != nullptr) {
        chain->activate();
    }
    if (timeline != nullptr) {
        timeline->activate();
    }
}

void AutomationLaneNode::deactivate()
{
    active = false;
    if (chain != nullptr) {
        chain->deactivate();
    }
    if (timeline != nullptr) {
        timeline->deactivate();
    }
}

} // namespace tmo::core
