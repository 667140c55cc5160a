#pragma once

// GenericModuleNode: the audio side of a generic module. It owns the nodes
// of the module's child components (kind 0), proxy in ports (kind 1) and
// proxy out ports (kind 2) and passes its activation on to them; it runs
// nothing itself: the enclosing root generic module runs the components it
// lists (RootGenericModuleNode).
//
// Built on the model thread; child edits and activation on the audio
// thread. Removing a child never deletes it (the node manager does); the
// node deletes the children it still holds with itself.

#include <cstddef>
#include <cstdint>

#include "tmo/component/ComponentNode.h"
#include "tmo/engine/NodeChildContainer.h"

namespace tmo::core {

class GenericModuleNode : public ComponentNodeWithChildren {
public:
    static constexpr uint32_t CHILD_COMPONENTS = 0;
    static constexpr uint32_t PROXY_IN_PORTS = 1;
    static constexpr uint32_t PROXY_OUT_PORTS = 2;

    explicit GenericModuleNode(EngineObject* module);

    // The children of the three lists, their nodes made on demand (a proxy
    // whose port type has no node class is left out).
    void build() override;
    void activate() override;
    void deactivate() override;
    // Its own settings node, then each child's, each child re-choosing its record.
    void refreshSettingsNode() override;
    // Runs nothing: the root runs the components.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    NodeChildContainerBase* getChildContainer(uint32_t index) override;

    // The child's own deletion is under way: it leaves the lists unharmed.
    void forgetPart(EngineObjectNode* part) override;

    const NodeChildContainer<EngineObjectNode>& children(uint32_t kind) const { return containers[kind]; }

protected:
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doClearChildNodes(uint32_t kind) override;

    NodeChildContainer<EngineObjectNode> containers[3];
};

// The node of a group module: a generic module node under its own name.
class GroupModuleNode final : public GenericModuleNode {
public:
    using GenericModuleNode::GenericModuleNode;
};

} // namespace tmo::core
