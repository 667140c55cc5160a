/*
 * Keeps the nodes of a module's child components, proxy in ports and proxy out ports in three
 * containers, and passes activation and settings changes on to them. build() fills the containers
 * from the model, and later edits arrive through the doAdd, doRemove and doClear methods. The kind
 * of a child is its container's index. The node has no audio work of its own.
 */
#include "tmo/device/GenericModuleNode.h"

#include "tmo/component/Component.h"
#include "tmo/device/GenericModule.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/device/ProxyOutPortComponent.h"

namespace tmo::core {

namespace {

// The node of a list item, made on demand.
EngineObjectNode* nodeOf(Component* item)
{
    return item != nullptr ? item->createNode<EngineObjectNode>() : nullptr;
}

template <class Proxy>
EngineObjectNode* proxyNodeOf(Proxy* item)
{
    // The template keyword is required because Proxy is a template parameter, so createNode would
    // otherwise be parsed as a plain member.
    return item != nullptr ? item->template createNode<EngineObjectNode>() : nullptr;
}

} // namespace

GenericModuleNode::GenericModuleNode(EngineObject* module) : ComponentNodeWithChildren(module) {}

void GenericModuleNode::build()
{
    ComponentNodeWithChildren::build();
    auto* module = dynamic_cast<GenericModule*>(getEngineObject());
    if (module == nullptr) {
        return;
    }
    for (uint64_t i = 0; i < module->getChildComponentsCount(); ++i) {
        if (EngineObjectNode* child = nodeOf(module->getChildComponentsAt(i))) {
            addChildNode(CHILD_COMPONENTS, child, std::size_t(i));
        }
    }
    for (uint64_t i = 0; i < module->getProxyInPortsCount(); ++i) {
        if (EngineObjectNode* child = proxyNodeOf(module->getProxyInPortsAt(i))) {
            addChildNode(PROXY_IN_PORTS, child, std::size_t(i));
        }
    }
    for (uint64_t i = 0; i < module->getProxyOutPortsCount(); ++i) {
        if (EngineObjectNode* child = proxyNodeOf(module->getProxyOutPortsAt(i))) {
            addChildNode(PROXY_OUT_PORTS, child, std::size_t(i));
        }
    }
}

void GenericModuleNode::activate()
{
    // Set first, as doAddChildNode() uses this flag to bring later children to the same state.
    active = true;
    for (auto& container : containers) {
        for (EngineObjectNode* child : container) {
            child->activate();
        }
    }
}

void GenericModuleNode::deactivate()
{
    active = false;
    for (auto& container : containers) {
        for (EngineObjectNode* child : container) {
            child->deactivate();
        }
    }
}

void GenericModuleNode::refreshSettingsNode()
{
    ComponentNodeWithChildren::refreshSettingsNode();
    for (auto& container : containers) {
        for (EngineObjectNode* child : container) {
            child->refreshSettingsNode();
            // New settings can change what a child has to run, so its choice is renewed after the
            // refresh.
            child->updateProcessFunc();
        }
    }
}

engine::ProcessableAndProcessFunc GenericModuleNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    // An empty function: the module itself is never run for a block.
    return {};
}

NodeChildContainerBase* GenericModuleNode::getChildContainer(uint32_t index)
{
    return index < 3 ? &containers[index] : nullptr;
}

void GenericModuleNode::doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind >= 3) {
        return;
    }
    child->updateProcessFunc();
    // The child takes over the module's state: a sleeping child wakes in an active module, and an
    // active one is put to sleep in an inactive module.
    if (active && !child->active) {
        child->activate();
    } else if (!active && child->active) {
        child->deactivate();
    }
    child->partHolder = this;
    containers[kind].insert(child, index);
}

void GenericModuleNode::forgetPart(EngineObjectNode* part)
{
    // The caller does not say which kind the part is, so each container is tried.
    for (auto& container : containers) {
        container.remove(part, 0);
    }
}

void GenericModuleNode::doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    // The holder is cleared only if it is still this node; a child that another holder has taken
    // over keeps its new one.
    if (kind < 3 && containers[kind].remove(child, index) && child->partHolder == this) {
        child->partHolder = nullptr;
    }
}

void GenericModuleNode::doClearChildNodes(uint32_t kind)
{
    if (kind >= 3) {
        return;
    }
    // Holders are released while the container still lists the children; after clear() they could
    // no longer be reached.
    for (EngineObjectNode* child : containers[kind]) {
        if (child->partHolder == this) {
            child->partHolder = nullptr;
        }
    }
    containers[kind].clear();
}

} // namespace tmo::core
