/*
 * Holds the nodes of the file preview players and passes activation, settings, the document node
 * and task collection on to them in list order. The list is filled by build from the engine object
 * and changed afterwards by adding and removing child nodes. A player's active state is matched to
 * this node's when it joins.
 */
#include "tmo/collaboration/PerUserEngineSettingsNode.h"

#include "base/core/Assertions.h"
#include "tmo/collaboration/FilePreviewPlayer.h"
#include "tmo/collaboration/PerUserEngineSettings.h"

namespace tmo::core {

void PerUserEngineSettingsNode::build()
{
    ComponentNodeWithChildren::build();
    auto* settings = dynamic_cast<PerUserEngineSettings*>(getEngineObject());
    if (settings == nullptr) {
        return;
    }
    for (uint64_t i = 0; i < settings->getFilePreviewPlayersCount(); ++i) {
        if (FilePreviewPlayer* player = settings->getFilePreviewPlayersAt(i)) {
            addChildNode(PLAYER_KIND, player->createNode<FilePreviewPlayerNode>(), std::size_t(i));
        }
    }
}

void PerUserEngineSettingsNode::activate()
{
    active = true;
    for (std::size_t i = 0; i < players.size(); ++i) {
        players.get(i)->activate();
    }
}

void PerUserEngineSettingsNode::deactivate()
{
    active = false;
    for (std::size_t i = 0; i < players.size(); ++i) {
        players.get(i)->deactivate();
    }
}

void PerUserEngineSettingsNode::refreshSettingsNode()
{
    for (std::size_t i = 0; i < players.size(); ++i) {
        FilePreviewPlayerNode* player = players.get(i);
        player->refreshSettingsNode();
        player->updateProcessFunc();
    }
}

void PerUserEngineSettingsNode::collectTasks(const engine::Context* argument, std::vector<ComponentTask>& tasks)
{
    for (std::size_t i = 0; i < players.size(); ++i) {
        players.get(i)->collectTasks(argument, tasks);
    }
}

void PerUserEngineSettingsNode::setDocumentNode(TamsoDocumentNode* node)
{
    documentNode = node;
    for (std::size_t i = 0; i < players.size(); ++i) {
        players.get(i)->setDocumentNode(node);
    }
}

void PerUserEngineSettingsNode::doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != PLAYER_KIND) {
        return;
    }
    // The cast relies on children of PLAYER_KIND being FilePreviewPlayerNode objects; other kinds
    // were turned away above.
    auto* player = static_cast<FilePreviewPlayerNode*>(child);
    players.insert(player, index);
    // A late player gets the document node known so far, possibly null; setDocumentNode reaches it
    // from now on because it is already in the list.
    player->setDocumentNode(documentNode);
    player->updateProcessFunc();
    // Only a difference leads to a call, so a player that already matches is not activated or
    // deactivated twice.
    if (active && !player->active) {
        player->activate();
    } else if (!active && player->active) {
        player->deactivate();
    }
}

void PerUserEngineSettingsNode::doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != PLAYER_KIND) {
        return;
    }
    // Done before the player leaves the list, since this node's deactivate no longer reaches it
    // afterwards.
    if (child->active) {
        child->deactivate();
    }
    players.remove(child, index);
}

void PerUserEngineSettingsNode::doClearChildNodes(uint32_t kind)
{
    BASE_ASSERT_MSG(false, "Not implemented");
}

} // namespace tmo::core
