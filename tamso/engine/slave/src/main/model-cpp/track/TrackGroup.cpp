/*
 * Keeps the engine node of a track group in step with the model's lists of main and effect tracks.
 * Each list override changes the base list and queues the matching child edit on the current node
 * manager, while the group's activity flag travels as a message. Inserts change the model first
 * and queue second; removals and clears queue first.
 */
#include "tmo/track/TrackGroup.h"

#include "engine/core/Arguments.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroupNode.h"

namespace tmo::core {

EngineObjectNode* TrackGroup::instantiateNode()
{
    return new TrackGroupNode(this);
}

void TrackGroup::setActive(bool value)
{
    TrackGroupBase::setActive(value);
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addBool(value);
    sendMessageToNode(ACTIVE_MESSAGE, arguments);
}

// Edits reach the node only while it exists and a node manager is current
// (inside an event of an engine's document), so that no edit has a null
// parent.
void TrackGroup::addTrackNode(TrackOrTrackGroup* track, uint32_t kind, uint64_t index)
{
    NodeManager* manager = activeNodeManager();
    if (manager == nullptr || mNode == nullptr || track == nullptr) {
        return;
    }
    // Only a node made by this call gets refreshSettingsNode() here. A track that already had a
    // node, for example one moved from another group, has been through that step before and keeps
    // its settings as they are.
    const bool made = track->getNode() == nullptr;
    auto* node = track->createNode<TrackOrTrackGroupNode>();
    if (node == nullptr) {
        return;
    }
    if (made) {
        node->refreshSettingsNode();
    }
    node->createChildNodes(true);
    manager->queueAddChildNode(mNode, kind, node, index);
}

void TrackGroup::removeTrackNode(TrackOrTrackGroup* track, uint32_t kind, uint64_t index)
{
    NodeManager* manager = activeNodeManager();
    if (manager == nullptr || mNode == nullptr || track == nullptr || track->getNode() == nullptr) {
        return;
    }
    manager->queueRemoveChildNode(mNode, kind, track->getNode(), index);
}

void TrackGroup::insertIntoOwnedMainTracks(TrackOrTrackGroup* item, uint64_t index)
{
    TrackGroupBase::insertIntoOwnedMainTracks(item, index);
    addTrackNode(item, TrackGroupNode::mainKind, index);
}

// The removal is queued before the base call, so the item's node is looked up while the list still
// holds the item. After the base call with releasing set, the item may no longer be usable.
void TrackGroup::removeFromOwnedMainTracks(TrackOrTrackGroup* item, uint64_t index, bool releasing)
{
    removeTrackNode(item, TrackGroupNode::mainKind, index);
    TrackGroupBase::removeFromOwnedMainTracks(item, index, releasing);
}

void TrackGroup::clearOwnedMainTracks()
{
    if (NodeManager* manager = activeNodeManager(); manager != nullptr && mNode != nullptr) {
        manager->queueClearChildNodes(mNode, TrackGroupNode::mainKind);
    }
    TrackGroupBase::clearOwnedMainTracks();
}

void TrackGroup::insertIntoOwnedEffectTracks(Track* item, uint64_t index)
{
    TrackGroupBase::insertIntoOwnedEffectTracks(item, index);
    addTrackNode(item, TrackGroupNode::effectKind, index);
}

void TrackGroup::removeFromOwnedEffectTracks(Track* item, uint64_t index, bool releasing)
{
    removeTrackNode(item, TrackGroupNode::effectKind, index);
    TrackGroupBase::removeFromOwnedEffectTracks(item, index, releasing);
}

void TrackGroup::clearOwnedEffectTracks()
{
    if (NodeManager* manager = activeNodeManager(); manager != nullptr && mNode != nullptr) {
        manager->queueClearChildNodes(mNode, TrackGroupNode::effectKind);
    }
    TrackGroupBase::clearOwnedEffectTracks();
}

} // namespace tmo::core
