#pragma once

// BooleanValueAtomNode: the node of a switch parameter (a boolean value
// atom: mute, fill and the device switches). Outport 0 carries its value as
// bool events; the first event always holds the value in force.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/core/ValueAtomNode.h"

namespace tmo::core {

class BooleanValueAtomNode : public ValueAtomNode {
public:
    // Throws engine::BadAllocation.
    BooleanValueAtomNode(EngineObject* atom, bool value)
        : ValueAtomNode(atom), output(engine::port_type::kBoolValues, 8), value(value)
    {
        flags |= noDelegation;
        output.getBuffer()->append(engine::BoolEvent{0, value});
    }

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }
    bool getValue() const noexcept { return value; }

protected:
    engine::DiscreteParameterOutport output;
    bool value;
};

} // namespace tmo::core
