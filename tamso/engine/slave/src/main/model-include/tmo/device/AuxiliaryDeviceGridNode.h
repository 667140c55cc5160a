#pragma once

// Auxiliary devices: the modulators of a device's modulator grid and the
// modules of a module grid. On the audio side a grid mirrors only the
// devices that play ("playback_auxiliary_devices"), in list order, as child
// kind 0; the list of all devices has no node counterpart.
//
// - AuxiliaryDeviceNode owns the node of its device's contents (a generic
//   module) and passes settings refreshes to it.
// - AuxiliaryDeviceGridNode keeps the playing devices' nodes without owning
//   them (each belongs to its device's engine object).
//
// Neither runs anything by itself: the process function of a container with
// no processed child groups calls nothing; the contents are run by the
// module graph that holds them.
//
// Made on the "Object Manager" thread; child edits on the audio thread while
// a node-manager batch is applied.

#include <cstddef>
#include <cstdint>

#include "tmo/component/ComponentNode.h"
#include "tmo/engine/NodeChildContainer.h"

namespace tmo::core {

class AuxiliaryDeviceNode : public ComponentNodeWithChildren {
public:
    // `contents` (owned from here on) may be null: a device without contents.
    AuxiliaryDeviceNode(EngineObject* device, ComponentNode* contents);
    ~AuxiliaryDeviceNode() override;

    // Model thread. A new contents node replaces (and deletes) a different one.
    void setContentsNode(ComponentNode* node);
    ComponentNode* getContentsNode() const noexcept { return contents; }
    // The contents node's only.
    void refreshSettingsNode() override;
    // The contents went with their own model object.
    void forgetPart(EngineObjectNode* part) override;

protected:
    void doAddChildNode(uint32_t, EngineObjectNode*, std::size_t) override {}
    void doRemoveChildNode(uint32_t, EngineObjectNode*, std::size_t) override {}
    void doClearChildNodes(uint32_t) override {}

private:
    ComponentNode* contents = nullptr;
};

class AuxiliaryDeviceGridNode : public ComponentNodeWithChildren {
public:
    static constexpr uint32_t DEVICE_KIND = 0;

    explicit AuxiliaryDeviceGridNode(EngineObject* grid);
    ~AuxiliaryDeviceGridNode() override;

    // A grid has no ports.
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    // The playing devices of the grid's model, in order, as children.
    void build() override;
    // The component's, then every playing device's contents.
    void refreshSettingsNode() override;

    const SharedNodeChildContainer<AuxiliaryDeviceNode>& getDevices() const noexcept { return devices; }

protected:
    // Kind 0 only; other kinds are ignored.
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doClearChildNodes(uint32_t kind) override;

private:
    SharedNodeChildContainer<AuxiliaryDeviceNode> devices;
};

} // namespace tmo::core
