#include "tmo/sequencer/AutomationLaneNode.h"

#include "engine/core/Arguments.h"
#include "tmo/timeline/ArrangementAutomationTimeline.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/core/PermanentAutomationLaneBase.h"
#include "tmo/control/ValueAtom.h"
#include "tmo/control/ValueAtomNode.h"

namespace tmo::core {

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

void AutomationLaneNode::replaceChain()
{
    AutomationLaneSequencerChainBase* made = target->createAutomationChain();
    delete retiredChain;
    retiredChain = nullptr;
    if (made != chain) {
        delete chain;
        chain = made;
    }
    if (chain != nullptr) {
        chain->setAutomationLane(this);
    }
}

void AutomationLaneNode::resolveTarget()
{
    auto* lane = dynamic_cast<PermanentAutomationLaneBase*>(getEngineObject());
    ValueAtom* atom = lane != nullptr ? lane->getValueAtom() : nullptr;
    if (atom == nullptr) {
        setTarget(nullptr);
        return;
    }
    auto* node = dynamic_cast<ValueAtomNode*>(atom->getNode());
    setTarget(node != nullptr && !node->isDeletionQueued() ? node : nullptr);
    if (target == nullptr) {
        // The atom's node comes later: onDocumentNodeCreated.
        return;
    }
    replaceChain();
    connectToTarget();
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
    if (target == nullptr) {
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
        if (target != nullptr && target != next) {
            // The old parameter no longer plays this lane's automation.
            target->clearAutomationLaneSequencerChain();
        }
        setTarget(next);
        if (target == nullptr) {
            break;
        }
        replaceChain();
        if (chain != nullptr) {
            chain->updateProcessFunc();
            if (active && !chain->active) {
                chain->activate();
            } else if (!active && chain->active) {
                chain->deactivate();
            }
        }
        connectToTarget();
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
