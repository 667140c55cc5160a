/*
 * Builds the node tree for a grid of auxiliary devices. Each device node owns one contents node,
 * while the grid node keeps an ordered list of device nodes, filled in build and edited later
 * through the child hooks. A settings refresh on the grid goes straight to the contents of each
 * device.
 */
#include "tmo/device/AuxiliaryDeviceGridNode.h"

#include "tmo/device/AuxiliaryDevice.h"
#include "tmo/core/AuxiliaryDeviceGridBase.h"
#include "tmo/engine/HeldParts.h"

namespace tmo::core {

AuxiliaryDeviceNode::AuxiliaryDeviceNode(EngineObject* device, ComponentNode* contents)
    : ComponentNodeWithChildren(device), contents(contents)
{
    if (contents != nullptr) {
        contents->partHolder = this;
        contents->setParent(this);
    }
}

AuxiliaryDeviceNode::~AuxiliaryDeviceNode()
{
    deleteHeldPart(contents);
}

// Clears the pointer without deleting, so the destructor and setContentsNode will not delete that
// part a second time.
void AuxiliaryDeviceNode::forgetPart(EngineObjectNode* part)
{
    if (part == contents) {
        contents = nullptr;
    }
}

void AuxiliaryDeviceNode::setContentsNode(ComponentNode* node)
{
    // Without this test, setting the same node again would delete it and then store the dead
    // pointer.
    if (node == contents) {
        return;
    }
    deleteHeldPart(contents);
    contents = node;
    if (contents != nullptr) {
        contents->partHolder = this;
        contents->setParent(this);
    }
}

void AuxiliaryDeviceNode::refreshSettingsNode()
{
    if (contents != nullptr) {
        contents->refreshSettingsNode();
    }
}

AuxiliaryDeviceGridNode::AuxiliaryDeviceGridNode(EngineObject* grid) : ComponentNodeWithChildren(grid) {}

AuxiliaryDeviceGridNode::~AuxiliaryDeviceGridNode() = default;

void AuxiliaryDeviceGridNode::build()
{
    ComponentNodeWithChildren::build();
    // The devices that play when the node is made; later edits arrive as child records.
    auto* grid = dynamic_cast<AuxiliaryDeviceGridBase*>(getEngineObject());
    // A null entry is skipped, and an object that is not a grid adds nothing.
    for (uint64_t i = 0; grid != nullptr && i < grid->getPlaybackAuxiliaryDevicesCount(); ++i) {
        if (AuxiliaryDevice* device = grid->getPlaybackAuxiliaryDevicesAt(i)) {
            addChildNode(DEVICE_KIND, device->createNode<EngineObjectNode>(), std::size_t(i));
        }
    }
}

void AuxiliaryDeviceGridNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (ComponentNode* contents = devices.get(i)->getContentsNode()) {
            contents->refreshSettingsNode();
        }
    }
}

// A child of another kind or type is silently left out, so the list holds device nodes only.
void AuxiliaryDeviceGridNode::doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    auto* device = dynamic_cast<AuxiliaryDeviceNode*>(child);
    if (kind == DEVICE_KIND && device != nullptr) {
        devices.insert(device, index);
    }
}

void AuxiliaryDeviceGridNode::doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind == DEVICE_KIND) {
        devices.remove(child, index);
    }
}

void AuxiliaryDeviceGridNode::doClearChildNodes(uint32_t kind)
{
    if (kind == DEVICE_KIND) {
        // The parent links are cut before the list is cleared, because afterwards the devices
        // could not be reached from here.
        for (std::size_t i = 0; i < devices.size(); ++i) {
            devices.get(i)->setParent(nullptr);
        }
        devices.clear();
    }
}

} // namespace tmo::core
