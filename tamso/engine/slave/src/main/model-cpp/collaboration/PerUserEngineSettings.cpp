/*
 * Keeps the node's list of preview players in step with the object's. Insertions and removals are
 * queued on the active node manager as child changes; without a manager or a node of its own, the
 * object only changes its own list.
 */
#include "tmo/collaboration/PerUserEngineSettings.h"

#include "tmo/collaboration/FilePreviewPlayer.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/collaboration/PerUserEngineSettingsNode.h"

namespace tmo::core {

EngineObjectNode* PerUserEngineSettings::instantiateNode()
{
    return new PerUserEngineSettingsNode(this);
}

void PerUserEngineSettings::insertIntoFilePreviewPlayers(FilePreviewPlayer* item, uint64_t index)
{
    PerUserEngineSettingsBase::insertIntoFilePreviewPlayers(item, index);
    NodeManager* manager = activeNodeManager();
    if (manager == nullptr || mNode == nullptr || item == nullptr) {
        return;
    }
    // Read before createNode, so that only a node made by this call has its settings refreshed.
    const bool made = item->getNode() == nullptr;
    EngineObjectNode* node = item->createNode<EngineObjectNode>();
    if (node == nullptr) {
        return;
    }
    if (made) {
        node->refreshSettingsNode();
    }
    manager->queueAddChildNode(mNode, PerUserEngineSettingsNode::PLAYER_KIND, node, index);
}

void PerUserEngineSettings::removeFromFilePreviewPlayers(FilePreviewPlayer* item, uint64_t index, bool releasing)
{
    // Queued before the base removal, while the item's node can still be read.
    NodeManager* manager = activeNodeManager();
    if (manager != nullptr && mNode != nullptr && item != nullptr && item->getNode() != nullptr) {
        manager->queueRemoveChildNode(mNode, PerUserEngineSettingsNode::PLAYER_KIND, item->getNode(), index);
    }
    PerUserEngineSettingsBase::removeFromFilePreviewPlayers(item, index, releasing);
}

} // namespace tmo::core
