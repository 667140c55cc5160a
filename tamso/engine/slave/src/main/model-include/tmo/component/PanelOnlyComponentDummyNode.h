#pragma once

// PanelOnlyComponentDummyNode: the node of a component whose values live on
// the user interface's side only (panel values), and, until their own nodes
// exist, of the other plain components of the common atoms. It stands in the
// graph without processors or a process function: every inport is of a type
// for which the engine makes no inport (so connections to it have no effect)
// and it offers no outport.
//
// Built on the model thread by the component's `instantiateNode`; its state
// is fixed from then on (channel count 1, the default oversampling, no
// settings node, the component's in-port count at creation).

#include <cstdint>

#include "tmo/component/ComponentNode.h"

namespace tmo::common_atoms {

class PanelOnlyComponentDummyNode final : public tmo::core::ComponentNode {
public:
    // A type the engine makes no inport for, and the "no port" type.
    static constexpr uint32_t INPORT_TYPE = 31;
    static constexpr uint32_t OUTPORT_TYPE = 30;

    explicit PanelOnlyComponentDummyNode(tmo::core::EngineObject* component);

    // Nothing to build: the channel count stays 1.
    void build() override {}
    // No settings node.
    void refreshSettingsNode() override {}
    // No outport, and connections have no effect.
    engine::Outport* getOutport(engine::uint port) override { return nullptr; }
    void connectInport(engine::uint port, const engine::Outport* outport) override {}

    uint32_t getInputPortCount() const override { return inportCount; }
    uint32_t getInputPortType(uint32_t index) const override { return INPORT_TYPE; }
    uint32_t getOutputPortType(uint32_t index) const override { return OUTPORT_TYPE; }

private:
    uint32_t inportCount = 0;
};

} // namespace tmo::common_atoms
