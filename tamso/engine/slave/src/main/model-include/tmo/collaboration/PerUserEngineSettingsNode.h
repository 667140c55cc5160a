#pragma once

// PerUserEngineSettingsNode: the node of one user's engine settings (root
// child kind 4), parent of that user's file preview players (kind 0). The
// document node attaches itself when it takes this node, which passes it on
// to every player. Players come and go through node-manager batches; the
// player list is never cleared as a whole. Built on the "Object Manager"
// thread; child edits and activation on the audio thread.

#include "tmo/component/ComponentNode.h"
#include "tmo/collaboration/FilePreviewPlayerNode.h"
#include "tmo/engine/NodeChildContainer.h"

namespace tmo::core {

class TamsoDocumentNode;

class PerUserEngineSettingsNode : public ComponentNodeWithChildren {
public:
    static constexpr uint32_t PLAYER_KIND = 0;

    explicit PerUserEngineSettingsNode(EngineObject* settings) : ComponentNodeWithChildren(settings) {}

    // Adds the nodes of the players present (kind 0, in order).
    void build() override;
    void activate() override;
    void deactivate() override;
    // Each player's settings node and track nodes, then its process function.
    void refreshSettingsNode() override;
    // Every player hands in its own tasks (a hidden one none).
    void collectTasks(const engine::Context* argument, std::vector<ComponentTask>& tasks) override;
    NodeChildContainerBase* getChildContainer(uint32_t kind) override
    {
        return kind == PLAYER_KIND ? &players : nullptr;
    }

    // Audio thread. Stores the document node and gives it to every player.
    void setDocumentNode(TamsoDocumentNode* node);
    TamsoDocumentNode* getDocumentNode() const noexcept { return documentNode; }
    const NodeChildContainer<FilePreviewPlayerNode>& getPlayers() const noexcept { return players; }

protected:
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    // Not supported: an assertion ("Not implemented") when assertions are on,
    // else nothing.
    void doClearChildNodes(uint32_t kind) override;

private:
    NodeChildContainer<FilePreviewPlayerNode> players;
    TamsoDocumentNode* documentNode = nullptr;
};

} // namespace tmo::core
