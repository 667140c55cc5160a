#pragma once

// DataArrayComponentNode: the graph side of a data array. Its outport (a
// discrete-parameter outport of custom events, port type 0x8000 + payload
// bytes, room for 32 events) always carries the latest array as its value; a
// new array goes out as an event at time 0 of the next chunk. Arrays arriving
// at inport 0 are copied and sent to the model (node-to-model message 0),
// which publishes and stores them and sends them back here.
//
// Aims: the payload size is fixed when the node is made (`data_size` x 4
// bytes): arrays of another length from the model or from a peer port are
// copied as far as both reach and the rest is zeroed, so no event is over-
// or under-run. Sizes with no port code (more than 8,191 values, or none)
// give no ports and no process function.
//
// Made on the "Object Manager" thread; messages and processing on the audio
// thread. Arrays cross threads only as owned buffers inside messages.

#include <cstdint>
#include <memory>

#include "tmo/component/ComponentNode.h"

namespace engine {
class DiscreteParameterOutport;
}

namespace tmo::core {
class NodeManager;
}

namespace tmo::common_atoms {

class DataArrayComponentNode : public core::ComponentNode {
public:
    static constexpr uint32_t DATA_MESSAGE = 0;
    static constexpr uint32_t EVENT_CAPACITY = 32;
    // The largest payload a custom port code carries (0x8000 + bytes < 0x10000).
    static constexpr uint32_t MAX_PAYLOAD_BYTES = 0x7FFC;

    // `dataSize` values per array; `values` (may be null) are the model's
    // current `count` values. Throws "bad allocation".
    DataArrayComponentNode(core::EngineObject* component, int32_t dataSize, const float* values, uint32_t count);
    ~DataArrayComponentNode() override;

    engine::Outport* getOutport(engine::uint port) override;
    // Inport 0 is stored (the process function stays as it is).
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // One while the node has ports, so that a device's graph wires it.
    uint32_t getInputPortCount() const override { return hasPorts() ? 1 : 0; }
    uint32_t getInputPortType(uint32_t) const override { return portType(); }
    uint32_t getOutputPortType(uint32_t) const override { return portType(); }
    // 0 (int32 count, pointer to an aligned buffer this node now owns or
    // null): the node's array becomes those values; chosen anew.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    uint32_t getDataBytes() const noexcept { return dataBytes; }
    bool hasPorts() const noexcept { return outport != nullptr; }

private:
    uint32_t portType() const noexcept { return 0x8000 + dataBytes; }
    void process(const engine::Context* context);
    // Copies `bytes` of `from` into this node's array, zeroing the rest.
    void take(const void* from, uint32_t bytes) noexcept;

    uint32_t dataBytes = 0;
    float* data = nullptr; // dataBytes, 32-byte aligned, owned; null until there are values
    bool changed = false;
    const engine::Outport* input = nullptr;
    std::unique_ptr<engine::DiscreteParameterOutport> outport;
    core::NodeManager* builtUnder;
};

} // namespace tmo::common_atoms
