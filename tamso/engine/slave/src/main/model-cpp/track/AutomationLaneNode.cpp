/*
 * Joins a lane's arrangement timeline to the parameter it automates, through a sequencer chain
 * this node owns. build makes the timeline node and looks up the target; while the target has no
 * node, later node creations retry the lookup. Messages can then swap either end. For a new
 * target, replaceChain runs before connectToTarget, which attaches the chain and hands it the
 * timeline's events.
 */
#include "tmo/track/AutomationLaneNode.h"

#include "engine/core/Arguments.h"
#include "tmo/timeline/ArrangementAutomationTimeline.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/track/PermanentAutomationLane.h"
#include "tmo/control/ValueAtom.h"
#include "tmo/control/ValueAtomNode.h"

namespace tmo::core {

AutomationLaneNode::~AutomationLaneNode()
{
    // The target may already be gone with its own object: it is not touched.
    delete chain;
}

// Needs a non-null target, because the target decides which chain is made. The old chain is
// deleted only if a different one comes back, otherwise the chain still in use would be freed. The
// result may be null, and nothing is attached here.
void AutomationLaneNode::replaceChain()
{
    AutomationLaneSequencerChainBase* made = target->createAutomationChain();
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
    auto* lane = dynamic_cast<PermanentAutomationLane*>(getEngineObject());
    ValueAtom* atom = lane != nullptr ? lane->getValueAtom() : nullptr;
    if (atom == nullptr) {
        target = nullptr;
        return;
    }
    target = dynamic_cast<ValueAtomNode*>(atom->getNode());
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
    auto* lane = dynamic_cast<PermanentAutomationLane*>(getEngineObject());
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

// The created object is not inspected: any creation is a reason to retry, and once a target is
// found the call does nothing.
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
    // A null chain is passed on as well, so the target hears that it has none from this lane.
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
    // A message without arguments counts as a null node, which for TARGET_MESSAGE detaches the
    // lane from its parameter.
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
        // This has to come before replaceChain deletes the old chain, while the old target can
        // still let go of a living object.
        if (target != nullptr && target != next) {
            // The old parameter no longer plays this lane's automation.
            target->clearAutomationLaneSequencerChain();
        }
        target = next;
        if (target == nullptr) {
            break;
        }
        replaceChain();
        if (chain != nullptr) {
            chain->updateProcessFunc();
            // A chain made in mid-play has missed the lane's own activate call, so it is brought
            // to the lane's state here before it is connected.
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
    // Remembered so that a chain made by a later TARGET_MESSAGE can be given the same state.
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
