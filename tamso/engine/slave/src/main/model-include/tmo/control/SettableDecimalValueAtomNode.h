#pragma once

// SettableDecimalValueAtomNode: a continuous parameter that another processor
// can set through its event inport (inport 0). In each block the last event
// that arrives there, when it differs from the user value, becomes the user
// value (source 2), is reported to the model like a controller change (1,
// input source 0, no mappings) and shows in the user interface; earlier
// events of the block are ignored. The port is announced as int events and
// accepts float and int sources alike: the value is read by the kind of the
// source's events, so an int 5 arrives as 5.0. Everything else is the decimal
// node's; while a source is connected the node never sleeps.
//
// Made by the atom's instantiateNode on the model thread; run on the audio thread.

#include <cstdint>

#include "engine/port/Inport.h"
#include "tmo/control/DecimalValueAtomNode.h"

namespace tmo::core {

class SettableDecimalValueAtomNode final : public DecimalValueAtomNode {
public:
    // Announced port types: int events in, a mono control signal out.
    static constexpr uint32_t INPORT_TYPE = 13;
    static constexpr uint32_t OUTPORT_TYPE = 0;

    SettableDecimalValueAtomNode(EngineObject* atom, double value) : DecimalValueAtomNode(atom, value) {}

    // Connects the settable inport (and wakes the node); none disconnects it.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    uint32_t getInputPortCount() const override { return 1; }
    uint32_t getOutputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t index) const override { return index == 0 ? INPORT_TYPE : DEFAULT_PORT_TYPE; }
    uint32_t getOutputPortType(uint32_t index) const override { return index == 0 ? OUTPORT_TYPE : DEFAULT_PORT_TYPE; }
    bool hasMultipleChannels() const override { return false; }
    bool hasPerVoiceProcessors() const override { return false; }

    const engine::EventInport& getSettableInport() const noexcept { return settable; }

protected:
    void readSettableInput() override;

private:
    engine::EventInport settable;
};

} // namespace tmo::core
